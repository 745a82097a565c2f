#pragma once

#include "cloud/FieldValue.h"

namespace cloud::local {

// The document model's update rules, apart from any storage so a server can apply them too.
// Their cost is linear in the elements they touch, and bounded before they run: an operator
// carries at most maxOperatorElements elements, and no stored array grows past maxArrayElements.
class UpdateOperators final {
public:
    static constexpr qsizetype maxOperatorElements = 1000;
    static constexpr qsizetype maxArrayElements = 10000;

    // The document after applying the updates to its top-level keys, in key order. Throws
    // CloudError invalidArgument when an array union would grow past maxArrayElements.
    static ValueMap apply(ValueMap document, const FieldUpdates& updates);
    // Throws CloudError invalidArgument for an operator over maxOperatorElements: checked
    // before a write takes any lock.
    static void checkCost(const FieldUpdates& updates);
    // Throws CloudError invalidArgument when an array of the value holds more than
    // maxArrayElements elements.
    static void checkArrays(const Value& value);
    // The elements the array operators of `updates` go through on `document`: the stored
    // array and the operator's own, each.
    static qint64 arrayWork(const ValueMap& document, const FieldUpdates& updates);

    static ValueList arrayUnion(const Value& current, const ValueList& elements);
    static ValueList arrayRemove(const Value& current, const ValueList& elements);
    static Value increment(const Value& current, const Value& amount);
};

} // namespace cloud::local

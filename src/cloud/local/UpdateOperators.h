#pragma once

#include "cloud/FieldValue.h"

namespace cloud::local {

// The document model's update rules, apart from any storage so a server can apply them too.
class UpdateOperators final {
public:
    // The document after applying the updates to its top-level keys, in key order.
    static ValueMap apply(ValueMap document, const FieldUpdates& updates);

    static ValueList arrayUnion(const Value& current, const ValueList& elements);
    static ValueList arrayRemove(const Value& current, const ValueList& elements);
    static Value increment(const Value& current, const Value& amount);
};

} // namespace cloud::local

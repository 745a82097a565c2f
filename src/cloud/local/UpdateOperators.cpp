/*
 * Computes what field updates make of a document, and what they cost, without touching storage.
 * Updates go through apply, which hands array operators and increments to their own functions; the
 * array ones look elements up in a hash set, so hashing has to agree with Value's equality. The
 * cost checks stand apart: apply calls neither checkCost nor arrayWork, so a caller that wants
 * those bounds has to run them first.
 */
#include "cloud/local/UpdateOperators.h"

#include "cloud/CloudError.h"

#include <QHashFunctions>

#include <limits>
#include <unordered_set>

namespace cloud::local {

namespace {

// Anything but an array counts as an empty one, so a union on a missing or text field starts
// afresh and a removal leaves an empty array.
ValueList arrayOf(const Value& value)
{
    const ValueList* list = value.array();
    return list ? *list : ValueList {};
}

// Integers beyond 2^53 can lose their last digits here, which is why increment adds two integers
// without it.
double numberOf(const Value& value)
{
    if (const qint64* integer = value.integer())
        return static_cast<double>(*integer);
    if (const double* real = value.real())
        return *real;
    return 0;
}

// Saturates instead of wrapping, so a counter never jumps to a negative number.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b tells which end
    // was passed: max + 1 stays max, min + -1 stays min.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

size_t hashOf(const Value& value);

size_t hashOfList(const ValueList& list)
{
    // Each round seeds the next, so the order of the elements counts towards the hash.
    size_t seed = 0x51;
    for (const Value& item : list)
        seed = qHashMulti(seed, hashOf(item));
    return seed;
}

size_t hashOfMap(const ValueMap& map)
{
    size_t seed = 0x4d;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        seed = qHashMulti(seed, it.key(), hashOf(it.value()));
    return seed;
}

// Agrees with Value's equality: -0.0 equals 0.0, timestamps compare as instants.
size_t hashOf(const Value& value)
{
    // Seeds each hash below, so that equal payloads of different kinds tend to land apart.
    const auto kind = size_t(value.kind());
    switch (value.kind()) {
    case Value::Kind::null:
        return kind;
    case Value::Kind::boolean:
        return qHashMulti(kind, *value.boolean());
    case Value::Kind::integer:
        return qHashMulti(kind, *value.integer());
    case Value::Kind::real:
        return qHashMulti(kind, *value.real() == 0 ? 0.0 : *value.real());
    case Value::Kind::string:
        return qHashMulti(kind, *value.string());
    case Value::Kind::timestamp:
        return qHashMulti(kind, value.timestamp()->time.toMSecsSinceEpoch());
    case Value::Kind::array:
        return qHashMulti(kind, hashOfList(*value.array()));
    case Value::Kind::map:
        return qHashMulti(kind, hashOfMap(*value.map()));
    }
    return kind;
}

// The set confirms a hash match with ==, so a collision costs time but never merges different
// values; equal values with different hashes, however, would be missed.
struct ValueHasher {
    size_t operator()(const Value& value) const { return hashOf(value); }
};

// Membership in constant time per element: comparing every element with every other made a
// large array operation quadratic.
using ValueSet = std::unordered_set<Value, ValueHasher>;

ValueSet setOf(const ValueList& list)
{
    ValueSet set(list.cbegin(), list.cend());
    return set;
}

CloudError tooLarge(const QString& message)
{
    return CloudError::database(CloudError::invalidArgument, message);
}

void checkArrayList(const ValueList& list);

// A map has no size bound of its own; it is walked for the arrays nested in it.
void checkArrayMap(const ValueMap& map)
{
    for (const Value& item : map)
        UpdateOperators::checkArrays(item);
}

void checkArrayList(const ValueList& list)
{
    // Tested before the walk, so an oversized array is refused without visiting its elements.
    if (list.size() > UpdateOperators::maxArrayElements)
        throw tooLarge(QStringLiteral("An array holds at most %1 elements.").arg(UpdateOperators::maxArrayElements));
    for (const Value& item : list)
        UpdateOperators::checkArrays(item);
}

} // namespace

// Keeps the stored order and any duplicates already stored, and appends each new element once: [a,
// a] with [b, b, a] gives [a, a, b].
ValueList UpdateOperators::arrayUnion(const Value& current, const ValueList& elements)
{
    ValueList result = arrayOf(current);
    ValueSet present = setOf(result);
    for (const Value& element : elements) {
        if (present.insert(element).second)
            result.append(element);
    }
    // Tests the result, not the growth: a stored array already over the bound throws even when
    // nothing was added.
    if (result.size() > maxArrayElements)
        throw tooLarge(QStringLiteral("An array holds at most %1 elements.").arg(maxArrayElements));
    return result;
}

// Drops every occurrence: [1, 2, 1] without [1] gives [2].
ValueList UpdateOperators::arrayRemove(const Value& current, const ValueList& elements)
{
    ValueList result = arrayOf(current);
    const ValueSet removed = setOf(elements);
    result.removeIf([&removed](const Value& item) { return removed.contains(item); });
    return result;
}

// A current value that is no number is replaced by the amount. Two integers stay an integer and
// saturate; with a real on either side the sum is real, as 2 and 0.5 give 2.5.
Value UpdateOperators::increment(const Value& current, const Value& amount)
{
    const bool currentIsNumber = current.integer() || current.real();
    if (!currentIsNumber)
        return amount;
    if (current.integer() && amount.integer())
        return Value(saturatingAdd(*current.integer(), *amount.integer()));
    return Value(numberOf(current) + numberOf(amount));
}

void UpdateOperators::checkCost(const FieldUpdates& updates)
{
    for (const FieldValue& update : updates) {
        const bool isArrayOperator
            = update.kind() == FieldValue::Kind::arrayUnion || update.kind() == FieldValue::Kind::arrayRemove;
        if (isArrayOperator && arrayOf(update.value()).size() > maxOperatorElements)
            throw tooLarge(QStringLiteral("An array operation takes at most %1 elements.").arg(maxOperatorElements));
        // Also reaches plain values and arrays nested inside an operator's elements, which the
        // test above does not count.
        checkArrays(update.value());
    }
}

void UpdateOperators::checkArrays(const Value& value)
{
    if (const ValueList* list = value.array())
        checkArrayList(*list);
    else if (const ValueMap* map = value.map())
        checkArrayMap(*map);
}

// A union of 5 elements on a stored array of 300 counts 305; on a missing or non-array field it
// counts 5. Other kinds of update count nothing.
qint64 UpdateOperators::arrayWork(const ValueMap& document, const FieldUpdates& updates)
{
    qint64 work = 0;
    for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
        const FieldValue::Kind kind = it.value().kind();
        if (kind != FieldValue::Kind::arrayUnion && kind != FieldValue::Kind::arrayRemove)
            continue;
        const auto current = document.constFind(it.key());
        const ValueList* stored = current == document.cend() ? nullptr : current.value().array();
        work += (stored ? stored->size() : 0) + arrayOf(it.value().value()).size();
    }
    return work;
}

// Works on its own copy, so when a union throws halfway the caller's document is unchanged.
ValueMap UpdateOperators::apply(ValueMap document, const FieldUpdates& updates)
{
    for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
        const FieldValue& update = it.value();
        // Here continue moves on to the next update, while break only leaves the switch for the
        // operators that need the current value.
        switch (update.kind()) {
        case FieldValue::Kind::value:
            document.insert(it.key(), update.value());
            continue;
        case FieldValue::Kind::deleteField:
            document.remove(it.key());
            continue;
        case FieldValue::Kind::arrayUnion:
        case FieldValue::Kind::arrayRemove:
        case FieldValue::Kind::increment:
            break;
        }
        // One search for the field, whether it is there or not.
        static const Value none;
        // Nothing may change the document between this search and the write below: both the
        // reference to the current value and the iterator point into it.
        auto found = document.find(it.key());
        const Value& current = found == document.end() ? none : *found;
        Value result;
        if (update.kind() == FieldValue::Kind::arrayUnion)
            result = arrayUnion(current, arrayOf(update.value()));
        else if (update.kind() == FieldValue::Kind::arrayRemove)
            result = arrayRemove(current, arrayOf(update.value()));
        else
            result = increment(current, update.value());
        if (found == document.end())
            document.insert(it.key(), std::move(result));
        else
            *found = std::move(result);
    }
    return document;
}

} // namespace cloud::local

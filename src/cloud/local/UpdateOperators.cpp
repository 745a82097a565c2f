#include "cloud/local/UpdateOperators.h"

#include <limits>

namespace cloud::local {

namespace {

ValueList arrayOf(const Value& value)
{
    const ValueList* list = value.array();
    return list ? *list : ValueList {};
}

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
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

} // namespace

ValueList UpdateOperators::arrayUnion(const Value& current, const ValueList& elements)
{
    ValueList result = arrayOf(current);
    for (const Value& element : elements) {
        if (!result.contains(element))
            result.append(element);
    }
    return result;
}

ValueList UpdateOperators::arrayRemove(const Value& current, const ValueList& elements)
{
    ValueList result = arrayOf(current);
    result.removeIf([&elements](const Value& item) { return elements.contains(item); });
    return result;
}

Value UpdateOperators::increment(const Value& current, const Value& amount)
{
    const bool currentIsNumber = current.integer() || current.real();
    if (!currentIsNumber)
        return amount;
    if (current.integer() && amount.integer())
        return Value(saturatingAdd(*current.integer(), *amount.integer()));
    return Value(numberOf(current) + numberOf(amount));
}

ValueMap UpdateOperators::apply(ValueMap document, const FieldUpdates& updates)
{
    for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
        const FieldValue& update = it.value();
        const Value current = document.value(it.key());
        switch (update.kind()) {
        case FieldValue::Kind::value:
            document.insert(it.key(), update.value());
            break;
        case FieldValue::Kind::deleteField:
            document.remove(it.key());
            break;
        case FieldValue::Kind::arrayUnion:
            document.insert(it.key(), arrayUnion(current, arrayOf(update.value())));
            break;
        case FieldValue::Kind::arrayRemove:
            document.insert(it.key(), arrayRemove(current, arrayOf(update.value())));
            break;
        case FieldValue::Kind::increment:
            document.insert(it.key(), increment(current, update.value()));
            break;
        }
    }
    return document;
}

} // namespace cloud::local

#pragma once

#include "cloud/Value.h"

#include <type_traits>

namespace cloud {

// One entry of an update: a plain value, or one of the special operations the database
// applies atomically to the stored field.
class FieldValue {
public:
    enum class Kind { value, deleteField, arrayUnion, arrayRemove, increment };

    // Any plain value converts implicitly, so `{{"teamRole", "admin"}}` reads naturally.
    template <typename T>
    requires(std::is_constructible_v<Value, T&&> && !std::is_same_v<std::remove_cvref_t<T>, FieldValue>)
        FieldValue(T&& value)
        : m_kind(Kind::value)
        , m_value(std::forward<T>(value))
    {
    }

    // Removes the field.
    static FieldValue deleteField() { return FieldValue(Kind::deleteField, {}); }
    // Appends each element not yet present, in order; a missing or non-array field starts empty.
    static FieldValue arrayUnion(ValueList elements) { return FieldValue(Kind::arrayUnion, Value(elements)); }
    // Removes every occurrence of each element, keeping the order of the rest.
    static FieldValue arrayRemove(ValueList elements) { return FieldValue(Kind::arrayRemove, Value(elements)); }
    // Adds the amount; a missing or non-numeric field becomes the amount.
    static FieldValue increment(qint64 amount) { return FieldValue(Kind::increment, Value(amount)); }
    static FieldValue increment(double amount) { return FieldValue(Kind::increment, Value(amount)); }

    Kind kind() const { return m_kind; }
    // The plain value, the element list of an array operation, or the increment's amount.
    const Value& value() const { return m_value; }

    bool operator==(const FieldValue& other) const = default;

private:
    FieldValue(Kind kind, Value value)
        : m_kind(kind)
        , m_value(std::move(value))
    {
    }

    Kind m_kind;
    Value m_value;
};

using FieldUpdates = QMap<QString, FieldValue>;

} // namespace cloud

#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <variant>

namespace cloud {

class Value;
using ValueList = QList<Value>;
using ValueMap = QMap<QString, Value>;

// A database timestamp: its own kind, millisecond precision, always UTC inside.
struct Timestamp {
    QDateTime time;
    bool operator==(const Timestamp& other) const { return time == other.time; }
};

// One typed value of a stored document. Kinds survive storage exactly: an integer never
// comes back as a double, a timestamp never as a string. Null is only ever read.
class Value {
public:
    enum class Kind { null, boolean, integer, real, string, timestamp, array, map };

    Value() = default;
    Value(bool v)
        : m_data(v)
    {
    }
    Value(int v)
        : m_data(static_cast<qint64>(v))
    {
    }
    Value(qint64 v)
        : m_data(v)
    {
    }
    Value(double v)
        : m_data(v)
    {
    }
    Value(const QString& v)
        : m_data(v)
    {
    }
    Value(const char* utf8)
        : m_data(QString::fromUtf8(utf8))
    {
    }
    Value(const QDateTime& v)
        : m_data(Timestamp { v.toUTC() })
    {
    }
    Value(Timestamp v)
        : m_data(Timestamp { v.time.toUTC() })
    {
    }
    Value(const ValueList& v)
        : m_data(v)
    {
    }
    Value(const ValueMap& v)
        : m_data(v)
    {
    }

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // Typed access: a pointer to the value when it is of that kind, else nullptr. The pointer
    // lives as long as this value: asking a temporary (a Value returned by value) does not
    // compile, since the pointer would outlive what it points into.
    const bool* boolean() const& { return std::get_if<bool>(&m_data); }
    const qint64* integer() const& { return std::get_if<qint64>(&m_data); }
    const double* real() const& { return std::get_if<double>(&m_data); }
    const QString* string() const& { return std::get_if<QString>(&m_data); }
    const Timestamp* timestamp() const& { return std::get_if<Timestamp>(&m_data); }
    const ValueList* array() const& { return std::get_if<ValueList>(&m_data); }
    const ValueMap* map() const& { return std::get_if<ValueMap>(&m_data); }
    const bool* boolean() const&& = delete;
    const qint64* integer() const&& = delete;
    const double* real() const&& = delete;
    const QString* string() const&& = delete;
    const Timestamp* timestamp() const&& = delete;
    const ValueList* array() const&& = delete;
    const ValueMap* map() const&& = delete;

    bool operator==(const Value& other) const { return m_data == other.m_data; }
    bool operator!=(const Value& other) const { return !(*this == other); }

private:
    std::variant<std::monostate, bool, qint64, double, QString, Timestamp, ValueList, ValueMap> m_data;
};

// The value stored under `key` itself, or a null value when there is none. Unlike
// QMap::value, which returns a copy, its typed pointers stay valid as long as the map does.
inline const Value& valueAt(const ValueMap& map, const QString& key)
{
    static const Value none;
    const auto found = map.constFind(key);
    return found == map.constEnd() ? none : *found;
}

} // namespace cloud

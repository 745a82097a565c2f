/*
 * Turns a decoding failure into one line of log text: description picks the pattern by reason and
 * uses kindName to spell out the value kinds.
 */
#include "services/RecordDecodeError.h"

// The switch has no default, so that a compiler can warn when a new Kind lacks a name.
QString kindName(cloud::Value::Kind kind)
{
    using Kind = cloud::Value::Kind;
    switch (kind) {
    case Kind::null:
        return QStringLiteral("null");
    case Kind::boolean:
        return QStringLiteral("boolean");
    case Kind::integer:
        return QStringLiteral("integer");
    case Kind::real:
        return QStringLiteral("double");
    case Kind::string:
        return QStringLiteral("string");
    case Kind::timestamp:
        return QStringLiteral("timestamp");
    case Kind::array:
        return QStringLiteral("array");
    case Kind::map:
        return QStringLiteral("map");
    }
    return QStringLiteral("unknown");
}

QString RecordDecodeError::description() const
{
    switch (reason) {
    case Reason::missingKey:
        return QStringLiteral("keyNotFound(\"%1\")").arg(key);
    case Reason::nullValue:
        return QStringLiteral("valueNotFound(\"%1\": expected %2, found null)").arg(key, kindName(expected));
    case Reason::wrongKind:
        return QStringLiteral("typeMismatch(\"%1\": expected %2, found %3)")
            .arg(key, kindName(expected), kindName(found));
    case Reason::unknownRawValue:
        // Both values are filled in by one arg call, so a "%1" inside the stored text is not taken
        // for a placeholder.
        return QStringLiteral("dataCorrupted(\"%1\": unknown value \"%2\")").arg(key, rawValue);
    }
    return {};
}

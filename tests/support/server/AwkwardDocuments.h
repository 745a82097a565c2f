/*
 * Builds a fixed table of named documents, grouped by the kind of value that is hard to carry, so
 * that a test can loop over it and report the failing case by name. Each call to all() makes a
 * fresh copy, with at() supplying the instants.
 */
#pragma once

// Documents with every awkward value a stored document's text must carry: empty and nested
// containers, escapes, control characters, NUL, characters outside the basic plane, odd field
// names, the integer and double extremes, NaN and infinities, timestamps around the epoch.

#include "cloud/Value.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <vector>

namespace AwkwardDocuments {

struct Case {
    const char* name;
    cloud::ValueMap document;
};

inline QDateTime at(qint64 ms)
{
    // The explicit zone keeps the result in UTC; without it the date and time would be in the
    // machine's local zone.
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

inline std::vector<Case> all()
{
    using namespace cloud;
    const double inf = std::numeric_limits<double>::infinity();
    QString controls;
    // NUL goes in first, at index 0, so `controls.mid(1)` below is the same text without it: 32
    // characters instead of 33.
    for (char16_t c = 0; c < 0x20; ++c)
        controls.append(QChar(c));
    controls.append(QChar(0x7f));
    // Three code points, six UTF-16 units. As a field name beside U+E000 it also exposes key
    // order: its first unit 0xD83D sorts before 0xE000, but in UTF-8 its first byte 0xF0 sorts
    // after 0xEE.
    const QString astral = QString::fromUcs4(U"\U0001F600\U00010000\U0010FFFF");
    // Several entries catch quiet losses. 9007199254740993 is 2^53 + 1, which a double would round
    // to ...992. 3.0 must not turn into an integer, -0.0 compares equal to 0.0 although its sign
    // differs, and NaN does not equal itself. The timestamp -86400001 gives -86400 seconds when
    // truncated but -86401 when floored, and "far" is the last millisecond of the year 9999.
    return {
        { "empty", {} },
        { "nested empties",
            { { "map", ValueMap {} }, { "list", ValueList {} },
                { "deep",
                    ValueMap { { "l", ValueList { ValueList {}, ValueMap {}, ValueList { ValueMap {} } } } } } } },
        { "strings",
            { { "plain", QStringLiteral("text") }, { "empty", QString() },
                { "escapes", QStringLiteral("quote\" back\\slash /slash\nline\ttab\r\b\f") },
                { "controls", controls.mid(1) }, { "with nul", controls }, { "two-byte", QStringLiteral("é ß \u07ff") },
                { "three-byte", QStringLiteral("日本 \u0800 \u2028 \uffff") }, { "surrogate pairs", astral },
                { "replacement", QStringLiteral("\ufffd") } } },
        { "field names",
            { { QStringLiteral("ke\"y"), true }, { QStringLiteral("日本"), false }, { QStringLiteral("a\\b"), Value() },
                { QStringLiteral("tab\there"), qint64(1) }, { QStringLiteral("\u0001"), qint64(2) },
                { astral, qint64(3) }, { QString(QChar(0xE000)), qint64(4) }, { QStringLiteral("d"), qint64(5) },
                { QStringLiteral("m"), ValueMap { { "t", QStringLiteral("z") } } } } },
        { "integers",
            { { "zero", qint64(0) }, { "negative", qint64(-1) }, { "max", std::numeric_limits<qint64>::max() },
                { "min", std::numeric_limits<qint64>::min() }, { "past 2^53", qint64(9007199254740993) },
                { "list", ValueList { qint64(10), qint64(-99), qint64(1000000000000) } } } },
        { "doubles",
            { { "half", 1.5 }, { "negative zero", -0.0 }, { "zero", 0.0 }, { "whole", 3.0 }, { "tenth", 0.1 },
                { "large", 1e300 }, { "denormal", 5e-324 }, { "small", -2.5e-8 }, { "nan", std::nan("") },
                { "infinity", inf }, { "negative infinity", -inf }, { "in a list", ValueList { -0.0, 2.0 } } } },
        { "timestamps",
            { { "epoch", Timestamp { at(0) } }, { "before", Timestamp { at(-86400001) } },
                { "now", Timestamp { at(1765432109876) } }, { "far", Timestamp { at(253402300799999) } } } },
        { "maps in lists", { { "l", ValueList { ValueMap { { "a", ValueMap { { "b", QStringLiteral("c") } } } } } } } },
    };
}

} // namespace AwkwardDocuments

// The stored form is written as a stream and its size counted apart from it: both must agree with
// the CBOR that files written earlier hold (built through QCborValue), at every length where a
// CBOR head grows and for every width of a UTF-8 character.
#include "cloud/local/ValueCodec.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace cloud;
using cloud::local::ValueCodec;

namespace {

// Recursion mirrors the Value as a QCborValue tree, so the expected bytes come from Qt's own CBOR
// writer and not from the encoder under test.
QCborValue reference(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::null:
        return QCborValue(nullptr);
    case Value::Kind::boolean:
        return QCborValue(*value.boolean());
    case Value::Kind::integer:
        return QCborValue(*value.integer());
    case Value::Kind::real:
        return QCborValue(*value.real());
    case Value::Kind::string:
        return QCborValue(*value.string());
    case Value::Kind::timestamp:
        // Tag 0x5154 wraps milliseconds since 1970 as a plain integer. The case one day before
        // 1970 gives -86400000, so the negative form is covered too.
        return QCborValue(QCborTag(0x5154), QCborValue(value.timestamp()->time.toMSecsSinceEpoch()));
    case Value::Kind::array: {
        QCborArray array;
        for (const Value& item : *value.array())
            array.append(reference(item));
        return array;
    }
    case Value::Kind::map: {
        QCborMap map;
        // Members go in by the ValueMap's own iteration order, which QCborMap keeps. The byte
        // comparison therefore pins the order of the keys as well as their content.
        for (auto it = value.map()->cbegin(); it != value.map()->cend(); ++it)
            map.insert(it.key(), reference(it.value()));
        return map;
    }
    }
    return {};
}

// The count decides the array's head: 23 still fits in its first byte, 24 takes one more, 256
// takes two more and 70000 takes four more.
ValueList numbers(int count)
{
    ValueList list;
    for (int i = 0; i < count; ++i)
        list.append(qint64(i));
    return list;
}

TEST(ValueCodecTest, writesAndCountsTheBytesEarlierFilesHold)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    // Negative integers are stored as -1 - n, so -24 is the last to fit in one byte and -25 the
    // first to need two. A text's head counts UTF-8 bytes: 30000 characters of three bytes each
    // make 90000, which needs the four-byte length although 30000 would not.
    const struct {
        const char* name;
        Value value;
    } cases[] = {
        { "null, bool", ValueList { Value(), Value(true), Value(false) } },
        { "integers at every head width",
            ValueList { 0, 23, 24, 255, 256, 65535, 65536, qint64(4294967295LL), qint64(4294967296LL), max, -1, -24,
                -25, -256, -257, -65537, qint64(-4294967297LL), min } },
        { "doubles", ValueList { 0.0, -0.0, 1.5, 1e300, std::numeric_limits<double>::infinity() } },
        { "a timestamp", Value(Timestamp { QDateTime::fromMSecsSinceEpoch(1765432109876, QTimeZone::utc()) }) },
        { "a timestamp before 1970", Value(Timestamp { QDateTime::fromMSecsSinceEpoch(-86400000, QTimeZone::utc()) }) },
        { "texts of 1 to 4 UTF-8 bytes a character", ValueList { "", "a", "é", "日本", "😀x" } },
        { "texts at every length head",
            ValueList { QString(23, 'a'), QString(24, 'a'), QString(255, 'a'), QString(256, 'a'), QString(70000, 'a'),
                QString(30000, QChar(0x65e5)) } },
        { "arrays and maps at every length head",
            ValueList { numbers(23), numbers(24), numbers(256), numbers(70000) } },
        { "nested maps with non-ASCII keys",
            ValueMap { { "名前", ValueMap { { "😀", ValueList { ValueMap { { "a", 1 } } } } } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ValueMap document { { "v", c.value } };
        const QByteArray bytes = ValueCodec::encode(document);
        // Comparing bytes also tells -0.0 from 0.0, which are equal as doubles.
        EXPECT_EQ(bytes, reference(Value(document)).toCbor());
        EXPECT_EQ(ValueCodec::encodedSize(document), bytes.size());
        EXPECT_EQ(ValueCodec::decode(bytes), document);
    }
}

} // namespace

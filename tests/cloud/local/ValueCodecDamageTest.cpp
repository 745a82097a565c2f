// Stored documents whose bytes this codec did not write (a damaged row): read without undefined
// behaviour, and what was read is stored again as it reads.
#include "cloud/local/ValueCodec.h"
#include "cloud/wire/WireJson.h"

#include <gtest/gtest.h>

using cloud::local::ValueCodec;
using cloud::wire::WireJson;

namespace {

struct DamagedField {
    const char* name;
    // A one-member map {"t": <this>}, CBOR in hex.
    const char* cborValue;
    // The member's wire form once read.
    QJsonObject expected;
    friend void PrintTo(const DamagedField& field, std::ostream* out) { *out << field.name; }
};

class ValueCodecDamageTest : public ::testing::TestWithParam<DamagedField> { };

TEST_P(ValueCodecDamageTest, readsTheFieldAndStoresItAgainAsItReads)
{
    const QByteArray bytes = QByteArray::fromHex(QByteArray("a16174") + GetParam().cborValue);
    const cloud::ValueMap document = ValueCodec::decode(bytes);
    EXPECT_EQ(WireJson::fromValue(document.value("t")), GetParam().expected);
    EXPECT_EQ(ValueCodec::decode(ValueCodec::encode(document)), document);
}

const QJsonObject null { { "null", QJsonValue::Null } };

INSTANTIATE_TEST_SUITE_P(Fields, ValueCodecDamageTest,
    ::testing::Values(DamagedField { "timestamp", "d951541a000f4240", { { "timestamp", 1000000 } } },
        // Beyond 64 bits signed the number arrives as a double, which once became a time.
        DamagedField { "timestampBeyondInt64", "d951541be6cf018b0000e602", null },
        DamagedField { "timestampOfText", "d95154613a", null },
        DamagedField { "timestampOfDouble", "d95154fb3ff8000000000000", null },
        DamagedField { "otherTag", "c11a00000001", null }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

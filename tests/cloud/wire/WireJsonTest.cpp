// The JSON forms of the server protocol: every value kind survives the trip, and malformed
// forms are refused with invalidArgument instead of turning into some other value.
#include "cloud/wire/WireJson.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cloud;
using cloud::wire::WireJson;

namespace {

// Through text, as on the wire.
QJsonValue throughText(const QJsonObject& object)
{
    // Compact output and a fresh parse make the value pass through digits and UTF-8, so whatever
    // JSON text cannot carry is lost here and not hidden by the in-memory object.
    return QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact)).object();
}

QJsonObject parse(const char* text)
{
    // Text that fails to parse gives an empty object, whose "v" is undefined. A form passed here
    // must therefore be valid JSON, or it would be refused for a reason other than the one it is
    // listed for.
    return QJsonDocument::fromJson(text).object();
}

TEST(WireJsonTest, everyKindOfValueComesBackAsItWas)
{
    // The time ends in 123 milliseconds, so a form that kept whole seconds would fail the
    // comparison.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(1765974000123, QTimeZone::utc());
    const QList<Value> values {
        Value(),
        Value(true),
        Value(qint64(9007199254740993)), // 2^53 + 1: lost by a JSON number
        Value(std::numeric_limits<qint64>::min()),
        Value(1.0), // a double that looks like an integer stays a double
        Value(-0.25),
        Value(std::numeric_limits<double>::infinity()),
        Value(QStringLiteral("日本語 \"quoted\"")),
        Value(time),
        Value(ValueList { Value(1), Value("a"), Value(ValueList {}) }),
        Value(ValueMap { { "nested", Value(ValueMap { { "n", Value(2) } }) }, { "", Value(false) } }),
    };
    for (const Value& value : values) {
        const Value back = WireJson::toValue(throughText(WireJson::fromValue(value)));
        // The JSON is printed with a failure, which shows whether the writing or the reading side
        // lost the value.
        EXPECT_EQ(back, value) << QJsonDocument(WireJson::fromValue(value)).toJson().constData();
        // The kind is compared on its own, so 1.0 coming back as the integer 1 fails here whatever
        // equality says about the two.
        EXPECT_EQ(back.kind(), value.kind());
    }
    // NaN is unequal to itself, so it cannot stand in the list above, where EXPECT_EQ would fail
    // even after a perfect trip.
    const Value nan = WireJson::toValue(throughText(WireJson::fromValue(Value(std::nan("")))));
    // ASSERT ends the test when the value came back as another kind, before the next line
    // dereferences it.
    ASSERT_TRUE(nan.real());
    EXPECT_TRUE(std::isnan(*nan.real()));
    // -0.0 equals 0.0: only the sign bit shows whether it survived.
    const Value zero = WireJson::toValue(throughText(WireJson::fromValue(Value(-0.0))));
    ASSERT_TRUE(zero.real());
    EXPECT_TRUE(std::signbit(*zero.real()));
}

// A text with an unpaired surrogate has no UTF-8 form: a store would keep another text.
TEST(WireJsonTest, textsThatAreNotUnicodeAreRefused)
{
    const char* forms[] = {
        R"({"string": "a\ud800b"})",
        R"({"string": "\udc00"})",
        R"({"map": {"k\ud800": {"int": "1"}}})",
        R"({"array": [{"string": "ok"}, {"string": "\ud800"}]})",
    };
    for (const char* form : forms) {
        try {
            WireJson::toValue(QJsonDocument::fromJson(form).object());
            // Reached when nothing was thrown. ADD_FAILURE records it and lets the loop go on, so
            // one run lists every accepted form.
            ADD_FAILURE() << "accepted " << form;
        } catch (const CloudError& error) {
            EXPECT_EQ(error.code(), CloudError::invalidArgument) << form;
        }
    }
    // The same rule for the names in a write: the collection, the id and the field name of an
    // update. The rest of each write is well formed, which leaves the surrogate as the reason for
    // refusal.
    const char* writes[] = {
        R"({"kind": "set", "collection": "c\ud800", "id": "X", "data": {}})",
        R"({"kind": "set", "collection": "c", "id": "X\ud800", "data": {}})",
        R"({"kind": "update", "collection": "c", "id": "X", "updates": {"f\udc00": {"int": "1"}}})",
    };
    for (const char* write : writes) {
        try {
            WireJson::toWrite(QJsonDocument::fromJson(write).object());
            ADD_FAILURE() << "accepted " << write;
        } catch (const CloudError& error) {
            EXPECT_EQ(error.code(), CloudError::invalidArgument) << write;
        }
    }
}

TEST(WireJsonTest, malformedValuesAreRefused)
{
    // Each value is wrapped in an object under "v", because the first case is a bare number and
    // parse() returns objects. The number of twenty nines is all digits but lies above the qint64
    // maximum of 9223372036854775807, so it must be refused and not wrapped or clamped.
    const char* forms[] = {
        R"({"v": 1})", // no tag: a bare JSON number
        R"({"v": {"int": 5}})", // integers travel as text
        R"({"v": {"int": "5x"}})",
        R"({"v": {"int": "99999999999999999999"}})",
        R"({"v": {"timestamp": 1.5}})",
        R"({"v": {"string": 3}})",
        R"({"v": {"string": "a", "int": "1"}})", // two tags
        R"({"v": {"unknown": 1}})",
        R"({"v": {"array": {}}})",
        R"({"v": {"double": "1.5"}})",
    };
    for (const char* form : forms) {
        try {
            WireJson::toValue(parse(form).value("v"));
            ADD_FAILURE() << "accepted " << form;
        } catch (const CloudError& error) {
            EXPECT_EQ(error.code(), CloudError::invalidArgument) << form;
        }
    }
}

TEST(WireJsonTest, writesQueriesAndSnapshotsRoundTrip)
{
    WriteBatch batch;
    batch.set("teams", "T1", { { "name", "A" }, { "count", 3 } });
    // One update holds each field operator, with an integer and a fractional increment, so that
    // the operators and the number kinds must stay apart on the wire.
    batch.update("teams", "T1",
        { { "memberIds", FieldValue::arrayUnion({ "u1", "u2" }) }, { "adminIds", FieldValue::arrayRemove({ "u3" }) },
            { "count", FieldValue::increment(qint64(2)) }, { "ratio", FieldValue::increment(0.5) },
            { "logoURL", FieldValue::deleteField() },
            { "plain", Value(ValueMap { { "delete", true } }) } }); // a map whose key looks like an operator
    batch.remove("users", "u9");
    for (const WriteOperation& write : batch.operations()) {
        // Operations are converted one at a time, so the batch itself has no JSON form in this
        // test.
        const WriteOperation back = WireJson::toWrite(throughText(WireJson::fromWrite(write)));
        EXPECT_EQ(back.kind, write.kind);
        EXPECT_EQ(back.collection, write.collection);
        EXPECT_EQ(back.id, write.id);
        EXPECT_EQ(back.data, write.data);
        EXPECT_EQ(back.updates, write.updates);
    }

    const Query query = Query("invitations").whereEqualTo("email", "a@b.c").whereEqualTo("status", "pending");
    EXPECT_EQ(WireJson::toQuery(throughText(WireJson::fromQuery(query))), query);

    // A missing document must stay distinct from an existing one: the flag says so, as empty data
    // alone could mean either.
    const DocumentSnapshot present { "users", "u1", true, { { "teamId", "T1" } } };
    const DocumentSnapshot missing { "users", "u2", false, {} };
    EXPECT_EQ(WireJson::toSnapshots(WireJson::fromSnapshots({ present, missing })),
        (QList<DocumentSnapshot> { present, missing }));
}

TEST(WireJsonTest, errorsRebuildTheSameCloudError)
{
    // One error per domain, each with different extras: a third text for auth, a structured value
    // for functions, and nothing more for database. The getters compared below must agree for
    // absent extras too.
    const QList<CloudError> errors {
        CloudError::auth(CloudError::tooManyRequests, "Too many attempts.", "locked"),
        CloudError::functions(CloudError::permissionDenied, "Not the owner.", Value(ValueMap { { "teamId", "T" } })),
        CloudError::database(CloudError::notFound, "No document to update."),
    };
    for (const CloudError& error : errors) {
        const CloudError back = WireJson::toError(throughText(WireJson::fromError(error)));
        EXPECT_EQ(back.domain(), error.domain());
        EXPECT_EQ(back.code(), error.code());
        EXPECT_EQ(back.localizedDescription(), error.localizedDescription());
        EXPECT_EQ(back.userInfo(), error.userInfo());
        EXPECT_EQ(back.details(), error.details());
    }
}

} // namespace

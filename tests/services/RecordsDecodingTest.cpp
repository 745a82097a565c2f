/*
 * Fixes the contract between the user, team and invitation records and the database documents they
 * are read from and written to. The decoding tests start from a complete sample document, change
 * one thing at a time, and judge the outcome by the re-encoded map or by the RecordDecodeError.
 * The encoding tests go the other way: they build new records or cut the samples down to their
 * required keys, compare the documents with exact maps and decode them again. Because whole maps
 * are compared, an extra key fails a test just as a lost one does.
 */
#include "services/InvitationData.h"
#include "services/RecordDecodeError.h"
#include "services/TeamData.h"
#include "services/UserData.h"

#include "support/ScopedTimeZone.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;
using Kind = Value::Kind;
using Reason = RecordDecodeError::Reason;

namespace {

// The odd milliseconds make a round trip fail if it cuts timestamps to whole seconds. UTC keeps
// these file-wide values independent of the machine's zone.
const QDateTime kCreated(QDate(2025, 1, 10), QTime(3, 4, 5, 678), QTimeZone::utc());
const QDateTime kUpdated(QDate(2025, 2, 1), QTime(0, 0), QTimeZone::utc());

// Every optional field is filled, and the settings differ from those a new user gets: English,
// casual and Option against 日本語, polite and Control. A decoder that put in defaults instead of
// reading the values would therefore fail the round trip.
ValueMap fullUserDocument()
{
    return {
        { "uid", "u1" },
        { "email", "a@example.com" },
        { "usageCount", qint64(12) },
        { "usageResetMonth", "2025-01" },
        { "teamId", "T1" },
        { "teamRole", "admin" },
        { "selectedLanguage", "English" },
        { "replyTone", "casual" },
        { "userNames", ValueList { "Taro", "太郎" } },
        { "customPrompt", "be brief" },
        { "triggerKey", "Option" },
        { "createdAt", kCreated },
        { "updatedAt", kUpdated },
    };
}

// The anchor of 31 does not match a period that starts on the 10th. Decoding takes both as they
// stand and does not check one against the other.
ValueMap fullTeamDocument()
{
    return {
        { "teamId", "T1" },
        { "name", "Team <1>" },
        { "logoURL", "https://example.com/logo.jpg" },
        { "adminIds", ValueList { "u1" } },
        { "memberIds", ValueList { "u1", "u2" } },
        { "customPrompt", "shared" },
        { "totalUsageCount", qint64(99) },
        { "billingAnchorDay", qint64(31) },
        { "currentPeriodStart", kCreated },
        { "createdAt", kCreated },
        { "updatedAt", kUpdated },
    };
}

// The role is admin because an absent role counts as member, and a lost value would be hard to
// notice if the sample said member. The status is likewise not the pending of a new invitation.
ValueMap fullInvitationDocument()
{
    return {
        { "invitationId", "I1" },
        { "email", "b@example.com" },
        { "emailKey", "b@example.com" },
        { "teamId", "T1" },
        { "invitedBy", "u1" },
        { "role", "admin" },
        { "status", "accepted" },
        { "createdAt", kCreated },
        { "expiresAt", kUpdated },
    };
}

// Values of every other kind than the one a field holds. An integral double is a wrong
// kind for an integer field: the database keeps kinds exactly.
ValueList wrongKinds(Kind expected)
{
    // Null is not in this list: it fails with nullValue rather than wrongKind, so checkEveryField
    // treats it separately. For an integer field, qint64(3) is left out while 3.0 and "3" stay in.
    const ValueList all {
        Value(true),
        Value(qint64(3)),
        Value(3.0),
        Value("3"),
        Value(kCreated),
        Value(ValueList { "x" }),
        Value(ValueMap { { "k", 1 } }),
    };
    ValueList result;
    for (const Value& v : all) {
        if (v.kind() != expected)
            result.append(v);
    }
    return result;
}

// One row of the schema a record is held to. The kind is what a failure must report as expected,
// and required decides whether absence is an error.
struct Field {
    QString key;
    Kind kind;
    bool required;
};

// Outcome of decoding: the re-encoded record, or the failure.
struct Outcome {
    // Empty exactly when decoding failed; the error has meaning only then.
    std::optional<ValueMap> encoded;
    RecordDecodeError error;
};

using Decoder = std::function<Outcome(const ValueMap&)>;

// Hides the record type behind a function from map to Outcome, so one set of checks serves all
// three records. Encoding the result again lets them compare plain maps without knowing any
// member.
template <typename Record> Decoder decoderFor()
{
    return [](const ValueMap& document) {
        Outcome outcome;
        if (auto record = Record::decode(document, &outcome.error))
            outcome.encoded = record->encode();
        return outcome;
    };
}

void expectFailure(const Outcome& outcome, Reason reason, const QString& key)
{
    // A fatal assertion leaves only this helper. The caller carries on with its own checks
    // afterwards, so they must not rely on this one having held.
    ASSERT_FALSE(outcome.encoded.has_value());
    EXPECT_EQ(outcome.error.reason, reason);
    EXPECT_EQ(outcome.error.key, key);
}

// Every field: missing, null and of each wrong kind. A required field spoils the document
// each time; an optional one reads as absent when missing or null (and is then not written
// back), but a value of the wrong kind is still a broken document.
void checkEveryField(const ValueMap& full, const QList<Field>& fields, const Decoder& decode)
{
    // The unchanged document has to pass first, or later failures could not be put down to the one
    // field being altered.
    const Outcome whole = decode(full);
    ASSERT_TRUE(whole.encoded.has_value()) << whole.error.description().toStdString();
    EXPECT_EQ(*whole.encoded, full);

    for (const Field& field : fields) {
        SCOPED_TRACE(field.key.toStdString());
        // Guards the table against a misspelt key: removing a key that is not there would change
        // nothing, and the case would test the wrong thing.
        ASSERT_TRUE(full.contains(field.key));

        ValueMap missing = full;
        missing.remove(field.key);
        ValueMap null = full;
        null.insert(field.key, Value());
        // The two documents differ in whether the key is present at all, which is how the reason
        // is chosen below: missingKey without it, nullValue with it.
        for (const ValueMap& document : { missing, null }) {
            const Outcome outcome = decode(document);
            if (field.required) {
                expectFailure(
                    outcome, document.contains(field.key) ? Reason::nullValue : Reason::missingKey, field.key);
                // The expected kind is reported even though there was no value to compare it with.
                EXPECT_EQ(outcome.error.expected, field.kind);
            } else {
                ASSERT_TRUE(outcome.encoded.has_value()) << outcome.error.description().toStdString();
                EXPECT_EQ(*outcome.encoded, missing);
            }
        }

        // Here required and optional fields behave alike: an optional field forgives absence, not
        // a value of another kind.
        for (const Value& wrong : wrongKinds(field.kind)) {
            ValueMap document = full;
            document.insert(field.key, wrong);
            const Outcome outcome = decode(document);
            expectFailure(outcome, Reason::wrongKind, field.key);
            EXPECT_EQ(outcome.error.found, wrong.kind());
        }
    }
}

} // namespace

// teamId and teamRole are optional independently of each other. The check removes one while the
// other stays, and the record still decodes.
TEST(RecordsDecoding, UserFieldsAreStrict)
{
    checkEveryField(fullUserDocument(),
        {
            { "uid", Kind::string, true },
            { "email", Kind::string, true },
            { "usageCount", Kind::integer, true },
            { "usageResetMonth", Kind::string, true },
            { "teamId", Kind::string, false },
            { "teamRole", Kind::string, false },
            { "selectedLanguage", Kind::string, false },
            { "replyTone", Kind::string, false },
            { "userNames", Kind::array, false },
            { "customPrompt", Kind::string, false },
            { "triggerKey", Kind::string, false },
            { "createdAt", Kind::timestamp, true },
            { "updatedAt", Kind::timestamp, true },
        },
        decoderFor<UserData>());
}

// Only the logo and the prompt may be absent. Both lists must be present, though they may be
// empty.
TEST(RecordsDecoding, TeamFieldsAreStrict)
{
    checkEveryField(fullTeamDocument(),
        {
            { "teamId", Kind::string, true },
            { "name", Kind::string, true },
            { "logoURL", Kind::string, false },
            { "adminIds", Kind::array, true },
            { "memberIds", Kind::array, true },
            { "customPrompt", Kind::string, false },
            { "totalUsageCount", Kind::integer, true },
            { "billingAnchorDay", Kind::integer, true },
            { "currentPeriodStart", Kind::timestamp, true },
            { "createdAt", Kind::timestamp, true },
            { "updatedAt", Kind::timestamp, true },
        },
        decoderFor<TeamData>());
}

// role and emailKey may be absent although new invitations carry both. status has no such
// fallback, so a document without it is rejected.
TEST(RecordsDecoding, InvitationFieldsAreStrict)
{
    checkEveryField(fullInvitationDocument(),
        {
            { "invitationId", Kind::string, true },
            { "email", Kind::string, true },
            { "emailKey", Kind::string, false },
            { "teamId", Kind::string, true },
            { "invitedBy", Kind::string, true },
            { "role", Kind::string, false },
            { "status", Kind::string, true },
            { "createdAt", Kind::timestamp, true },
            { "expiresAt", Kind::timestamp, true },
        },
        decoderFor<InvitationData>());
}

TEST(RecordsDecoding, ListsOfTextsHoldOnlyTexts)
{
    struct Case {
        const char* name;
        ValueMap document;
        Decoder decode;
        Reason reason;
        QString key;
    };
    ValueMap numberInNames = fullUserDocument();
    numberInNames.insert("userNames", ValueList { "a", qint64(1) });
    ValueMap nullInAdmins = fullTeamDocument();
    nullInAdmins.insert("adminIds", ValueList { "u1", Value() });
    ValueMap listInMembers = fullTeamDocument();
    listInMembers.insert("memberIds", ValueList { ValueList { "u1" } });
    // The reported key includes the zero-based position of the bad element, so "userNames[1]"
    // points at the number after "a". A null element is told apart from one of the wrong kind,
    // just as for whole fields.
    const Case cases[] = {
        { "number in userNames", numberInNames, decoderFor<UserData>(), Reason::wrongKind, "userNames[1]" },
        { "null in adminIds", nullInAdmins, decoderFor<TeamData>(), Reason::nullValue, "adminIds[1]" },
        { "nested list in memberIds", listInMembers, decoderFor<TeamData>(), Reason::wrongKind, "memberIds[0]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailure(c.decode(c.document), c.reason, c.key);
    }

    // An empty list satisfies a required field; only a missing or null one fails.
    ValueMap empty = fullTeamDocument();
    empty.insert("memberIds", ValueList {});
    const auto team = TeamData::decode(empty);
    ASSERT_TRUE(team.has_value());
    EXPECT_TRUE(team->memberIds.isEmpty());
}

TEST(RecordsDecoding, EnumStringsMatchExactly)
{
    struct Case {
        const char* key;
        const char* text;
        bool readable;
    };
    // Texts are matched as they stand, with no trimming and no folding of case. An empty text is
    // an unknown value rather than an absent one, so it fails although teamRole is optional.
    const Case roleCases[] = {
        { "teamRole", "admin", true },
        { "teamRole", "member", true },
        { "teamRole", "Admin", false },
        { "teamRole", "admin ", false },
        { "teamRole", "", false },
        { "teamRole", "owner", false },
    };
    for (const Case& c : roleCases) {
        SCOPED_TRACE(c.text);
        ValueMap document = fullUserDocument();
        document.insert(c.key, c.text);
        RecordDecodeError error;
        const auto user = UserData::decode(document, &error);
        EXPECT_EQ(user.has_value(), c.readable);
        // An unknown text fails the whole record. Both kinds in the error are string, because the
        // kind was right and only the content was not; the rejected text travels along for the
        // description.
        if (user)
            EXPECT_EQ(toRaw(*user->teamRole), QString::fromUtf8(c.text));
        else
            EXPECT_EQ(
                error, (RecordDecodeError { Reason::unknownRawValue, "teamRole", Kind::string, Kind::string, c.text }));
    }

    const Case invitationCases[] = {
        { "status", "pending", true },
        { "status", "accepted", true },
        { "status", "declined", true },
        { "status", "expired", true },
        { "status", "Pending", false },
        { "status", "cancelled", false },
        { "role", "member", true },
        { "role", "MEMBER", false },
    };
    for (const Case& c : invitationCases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        ValueMap document = fullInvitationDocument();
        document.insert(c.key, c.text);
        RecordDecodeError error;
        const auto invitation = InvitationData::decode(document, &error);
        EXPECT_EQ(invitation.has_value(), c.readable);
        // Reading the value back through encode() lets one check serve both role and status, and
        // shows that the stored text comes out unchanged.
        if (invitation)
            EXPECT_EQ(invitation->encode().value(c.key), Value(c.text));
        else
            EXPECT_EQ(error.key, QString::fromUtf8(c.key));
    }
}

TEST(RecordsDecoding, InvitationWithoutRoleCountsAsMember)
{
    ValueMap document = fullInvitationDocument();
    document.remove("role");
    const auto invitation = InvitationData::decode(document);
    ASSERT_TRUE(invitation.has_value());
    // The fallback lives in effectiveRole() and not in the field. The role stays empty after
    // decoding, so writing the record back does not add a key the document never had.
    EXPECT_FALSE(invitation->role.has_value());
    EXPECT_EQ(invitation->effectiveRole(), TeamRole::member);
    EXPECT_FALSE(invitation->encode().contains("role"));

    document.insert("role", "admin");
    EXPECT_EQ(InvitationData::decode(document)->effectiveRole(), TeamRole::admin);
}

TEST(RecordsDecoding, UnknownKeysAndSettingsTextsAreKept)
{
    // Settings are free text, unlike roles: an unknown language and an empty tone are both
    // accepted and written back.
    ValueMap document = fullUserDocument();
    document.insert("selectedLanguage", "Klingon");
    document.insert("replyTone", "");
    // Copied before the extra keys go in. They do not disturb decoding, but the record does not
    // carry them either, so encode() alone is no full replacement for a document that holds more
    // keys.
    const ValueMap expected = document;
    document.insert("stripeCustomerId", qint64(5));
    document.insert("somethingNull", Value());
    // A usageCount of the wrong kind inside a nested map does no harm, since only the top level is
    // read.
    document.insert("nested", ValueMap { { "usageCount", "oops" } });

    const auto user = UserData::decode(document);
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->selectedLanguage, QStringLiteral("Klingon"));
    EXPECT_EQ(user->replyTone, QString());
    EXPECT_EQ(user->encode(), expected);
}

TEST(RecordsDecoding, OnlyTheFirstFailureIsReported)
{
    // Two faults are present, a missing uid and a usage count given as text, but decoding stops at
    // uid and the error names that one alone.
    ValueMap document = fullUserDocument();
    document.remove("uid");
    document.insert("usageCount", "12");
    RecordDecodeError error;
    EXPECT_FALSE(UserData::decode(document, &error).has_value());
    EXPECT_EQ(error.key, QStringLiteral("uid"));
    // The error argument may be left out; the empty result is then the only sign of failure.
    EXPECT_FALSE(UserData::decode(document).has_value()); // no error slot wanted
}

TEST(RecordsDecoding, ErrorDescriptionsNameKeyAndKinds)
{
    struct Case {
        RecordDecodeError error;
        const char* text;
    };
    // Each reason prints only what it needs: a missing key just its name, null and wrong kinds the
    // expected and found kinds, an unknown value the text itself. Kind::real appears as "double"
    // in the message.
    const Case cases[] = {
        { { Reason::missingKey, "usageResetMonth", Kind::string, Kind::null, {} },
            R"(keyNotFound("usageResetMonth"))" },
        { { Reason::nullValue, "createdAt", Kind::timestamp, Kind::null, {} },
            R"(valueNotFound("createdAt": expected timestamp, found null))" },
        { { Reason::wrongKind, "usageCount", Kind::integer, Kind::real, {} },
            R"(typeMismatch("usageCount": expected integer, found double))" },
        { { Reason::unknownRawValue, "status", Kind::string, Kind::string, "Pending" },
            R"(dataCorrupted("status": unknown value "Pending"))" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.text));
}

TEST(RecordsEncoding, NewUserHasExactlyTheDefaultKeys)
{
    // The zone must be set before the user is built, because the constructor takes the usage month
    // from the local date. Here 15:30 UTC is 00:30 on 1 January in Tokyo, giving "2025-01".
    ScopedTimeZone tokyo("Asia/Tokyo");
    // 2024-12-31 15:30 UTC is already January in Tokyo.
    const QDateTime now(QDate(2024, 12, 31), QTime(15, 30, 0, 250), QTimeZone::utc());
    const UserData user(QStringLiteral("uid-1"), QString(), now);

    // The team fields and the custom prompt are unset and so have no key, while the empty name
    // list is a value and is written. A null email becomes an empty text, since the field is
    // required.
    const ValueMap expected {
        { "uid", "uid-1" },
        { "email", "" },
        { "usageCount", qint64(0) },
        { "usageResetMonth", "2025-01" },
        { "selectedLanguage", "日本語" },
        { "replyTone", "polite" },
        { "userNames", ValueList {} },
        { "triggerKey", "Control" },
        { "createdAt", cloud::Timestamp { now } },
        { "updatedAt", cloud::Timestamp { now } },
    };
    const ValueMap document = user.encode();
    EXPECT_EQ(document, expected);
    // The kinds are checked on their own as well, because strict decoding would turn away a count
    // written as a double.
    EXPECT_EQ(document.value("usageCount").kind(), Kind::integer);
    EXPECT_EQ(document.value("createdAt").kind(), Kind::timestamp);
    // What a new user writes must pass the strict decoder and give an equal record, milliseconds
    // included.
    EXPECT_EQ(UserData::decode(document), user);
}

TEST(RecordsEncoding, AbsentOptionalsAreLeftOutAndRoundTripsHold)
{
    struct Case {
        const char* name;
        ValueMap full;
        QStringList optionalKeys;
        std::function<bool(const ValueMap&)> roundTrips;
    };
    // Wraps a typed decode into a test on maps. The record must exist before it is used, must
    // encode to the very same document, and must decode from that to an equal record, which would
    // expose a member that encode() forgets.
    const auto roundTrip = [](auto decode) {
        return [decode](const ValueMap& document) {
            const auto record = decode(document);
            return record && record->encode() == document && decode(record->encode()) == record;
        };
    };
    const Case cases[] = {
        { "user", fullUserDocument(),
            { "teamId", "teamRole", "selectedLanguage", "replyTone", "userNames", "customPrompt", "triggerKey" },
            roundTrip([](const ValueMap& d) { return UserData::decode(d); }) },
        { "team", fullTeamDocument(), { "logoURL", "customPrompt" },
            roundTrip([](const ValueMap& d) { return TeamData::decode(d); }) },
        // Invitations of older apps carry no emailKey.
        { "invitation", fullInvitationDocument(), { "role", "emailKey" },
            roundTrip([](const ValueMap& d) { return InvitationData::decode(d); }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.roundTrips(c.full));
        // All optional keys go at once, whereas checkEveryField removes them one by one, so a
        // record that needs at least one of them would fail here.
        ValueMap minimal = c.full;
        for (const QString& key : c.optionalKeys)
            minimal.remove(key);
        EXPECT_TRUE(c.roundTrips(minimal));
    }
}

TEST(RecordsEncoding, NewTeamAndInvitation)
{
    ScopedTimeZone tokyo("Asia/Tokyo");
    // The anchor comes from the local day and is therefore 1, while the three timestamps remain
    // the same instant as now.
    const QDateTime now(QDate(2025, 1, 31), QTime(20, 0), QTimeZone::utc()); // 1 February in Tokyo
    const TeamData team = TeamData::create("T1", "Team", "u1", now);
    EXPECT_EQ(team.encode(),
        (ValueMap {
            { "teamId", "T1" },
            { "name", "Team" },
            { "adminIds", ValueList { "u1" } },
            { "memberIds", ValueList { "u1" } },
            { "totalUsageCount", qint64(0) },
            { "billingAnchorDay", qint64(1) },
            { "currentPeriodStart", now },
            { "createdAt", now },
            { "updatedAt", now },
        }));
    // The creator is the first admin as well as a member, so a new team has someone in charge
    // without a further step.
    EXPECT_TRUE(team.isAdmin("u1"));
    EXPECT_TRUE(team.isPrimaryAdmin("u1"));
    EXPECT_FALSE(team.isMember("u2"));

    const InvitationData invitation = InvitationData::create("I1", "B@Example.com.", "T1", "u1", TeamRole::member, now);
    const ValueMap document = invitation.encode();
    // The address as typed, for the mail; its key, for the invitee's lookup.
    EXPECT_EQ(document.value("email"), Value("B@Example.com."));
    // The key is the address in lower case without the trailing dot, so different spellings of one
    // address lead to the same invitation.
    EXPECT_EQ(document.value("emailKey"), Value("b@example.com"));
    EXPECT_EQ(document.value("role"), Value("member"));
    EXPECT_EQ(document.value("status"), Value("pending"));
    // Tokyo keeps one offset all year, so seven days counted in UTC and in local time end at the
    // same instant here.
    EXPECT_EQ(document.value("expiresAt"), Value(now.addDays(7)));
    // Counts the keys because only some are checked one by one above; nine means that both role
    // and emailKey are written and nothing else has crept in.
    EXPECT_EQ(document.size(), 9);
}

/*
 * Checks what the analytics service hands to its sink, and how the JSON-lines sink keeps those
 * records on disk. The first group uses a recording sink and compares names, parameters, user
 * properties and user ids in memory. The user id and version helpers are then tested directly,
 * with a helper process where a second launch is needed. The last group writes real files and
 * reads them back to check appending, permissions and rotation.
 */
#include "app/telemetry/AnalyticsService.h"
#include "app/telemetry/TelemetryEnvironment.h"
#include "app/telemetry/TelemetryUserId.h"
#include "common/JsonLinesTelemetrySink.h"

#include "support/TelemetryRecordingSink.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

TelemetryEnvironment testEnvironment()
{
    return { QStringLiteral("12.0.0"), QStringLiteral("Debian GNU/Linux 12 (bookworm); linux 6.1.0"),
        QStringLiteral("1.0.0"), QStringLiteral("42"), QStringLiteral("en-US") };
}

class TelemetryAnalyticsTest : public ::testing::Test {
protected:
    // Shared with the service, so a test sees each record as soon as it is logged. Has to stay
    // declared before analytics, which is built from it.
    std::shared_ptr<TelemetryRecordingSink> sink = std::make_shared<TelemetryRecordingSink>();
    AnalyticsService analytics { sink, testEnvironment() };

    // Also gives an empty object when the record has no "parameters" key; tests that care about
    // the difference check contains() first.
    QJsonObject lastParameters() const { return sink->last().value(QStringLiteral("parameters")).toObject(); }
};

// Takes a string and not a QChar, because one character as the reader sees it may need several
// code units.
QString repeated(const QString& character, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += character;
    return text;
}

// A file that cannot be opened gives an empty list. A line that is not valid JSON still adds an
// empty object, so the size of the list counts the lines that are not empty.
QList<QJsonObject> readJsonLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Each record ends in a newline, so the split leaves an empty last piece: "a\nb\n" gives
        // "a", "b" and "".
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

} // namespace

TEST_F(TelemetryAnalyticsTest, EventsCarryTheirExactNamesAndParameters)
{
    analytics.logLogin(QStringLiteral("email"));
    EXPECT_EQ(sink->last().value(QStringLiteral("name")).toString(), QStringLiteral("login"));
    // Comparing the whole object also catches an extra key. The parentheses around it keep the
    // macro from splitting the initializer at its commas.
    EXPECT_EQ(lastParameters(), (QJsonObject { { QStringLiteral("method"), QStringLiteral("email") } }));

    analytics.logSignUp(QStringLiteral("email"));
    EXPECT_EQ(sink->last().value(QStringLiteral("name")).toString(), QStringLiteral("sign_up"));

    analytics.logToneChanged(QStringLiteral("polite"), QStringLiteral("casual"));
    EXPECT_EQ(lastParameters(),
        (QJsonObject { { QStringLiteral("old_tone"), QStringLiteral("polite") },
            { QStringLiteral("new_tone"), QStringLiteral("casual") } }));

    analytics.logLanguageChanged(QStringLiteral("日本語"), QStringLiteral("English"));
    EXPECT_EQ(sink->last().value(QStringLiteral("name")).toString(), QStringLiteral("language_changed"));
    EXPECT_EQ(lastParameters().value(QStringLiteral("old_language")).toString(), QStringLiteral("日本語"));

    analytics.logDoubleTap(QStringLiteral("Option"));
    EXPECT_EQ(sink->last().value(QStringLiteral("name")).toString(), QStringLiteral("double_tap_detected"));
    EXPECT_EQ(lastParameters(), (QJsonObject { { QStringLiteral("trigger_key"), QStringLiteral("Option") } }));

    analytics.logReplyGenerated(QStringLiteral("business"), false, QStringLiteral("中文"));
    EXPECT_EQ(sink->last().value(QStringLiteral("name")).toString(), QStringLiteral("reply_generated"));
    const QJsonObject reply = lastParameters();
    EXPECT_EQ(reply.value(QStringLiteral("tone")).toString(), QStringLiteral("business"));
    // The call above names no trigger; the service has to supply this value.
    EXPECT_EQ(reply.value(QStringLiteral("trigger_method")).toString(), QStringLiteral("double_tap"));
    // toBool() also returns false for a string or a missing key, so the type is asserted before
    // the value.
    ASSERT_TRUE(reply.value(QStringLiteral("success")).isBool()); // a Boolean, not the text "false"
    EXPECT_FALSE(reply.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(reply.value(QStringLiteral("output_language")).toString(), QStringLiteral("中文"));
}

TEST_F(TelemetryAnalyticsTest, AppLaunchTimestampIsWholeSecondsUtc)
{
    analytics.logAppLaunch();
    EXPECT_EQ(sink->last().value(QStringLiteral("name")).toString(), QStringLiteral("app_launch"));
    const QString timestamp = lastParameters().value(QStringLiteral("timestamp")).toString();
    // Anchored at both ends: 2024-05-01T09:30:00Z matches, while 2024-05-01T09:30:00.123Z or an
    // offset such as +09:00 does not.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(timestamp).hasMatch())
        << timestamp.toStdString();
}

TEST_F(TelemetryAnalyticsTest, LogoutHasNoDictionaryButFeedbackWithoutTypeHasAnEmptyOne)
{
    analytics.logLogout();
    EXPECT_EQ(sink->last().value(QStringLiteral("name")).toString(), QStringLiteral("logout"));
    EXPECT_FALSE(sink->last().contains(QStringLiteral("parameters")));

    analytics.logFeedbackSubmitted(std::nullopt);
    EXPECT_EQ(sink->last().value(QStringLiteral("name")).toString(), QStringLiteral("feedback_submitted"));
    // Needed before the next check, because lastParameters() is just as empty when the key is
    // missing.
    ASSERT_TRUE(sink->last().contains(QStringLiteral("parameters")));
    EXPECT_TRUE(lastParameters().isEmpty());

    analytics.logFeedbackSubmitted(QStringLiteral("inquiry"));
    EXPECT_EQ(lastParameters(), (QJsonObject { { QStringLiteral("feedback_type"), QStringLiteral("inquiry") } }));
}

TEST_F(TelemetryAnalyticsTest, ErrorMessageIsCutToHundredUserPerceivedCharacters)
{
    // "é" as e + combining accent and a family emoji: several code units, one character each.
    const QString decomposed = QStringLiteral("e\u0301");
    // Three emoji of two code units each, held together by two joiners: eight code units that must
    // be kept or dropped as one.
    const QString family = QStringLiteral("👨‍👩‍👧");
    struct Case {
        QString message;
        QString expected;
    };
    // The limit counts characters, not code units. 150 decomposed letters are 300 units, and 200
    // must remain; a cut at 100 units would leave 50 letters. In the mixed row the family is the
    // hundredth character, so it stays whole although the text is then 107 units long, and the x
    // goes.
    const Case cases[] = {
        { repeated(QStringLiteral("a"), 150), repeated(QStringLiteral("a"), 100) },
        { repeated(QStringLiteral("a"), 100), repeated(QStringLiteral("a"), 100) },
        { repeated(decomposed, 150), repeated(decomposed, 100) },
        { repeated(family, 101), repeated(family, 100) },
        { repeated(QStringLiteral("あ"), 99) + family + QStringLiteral("x"),
            repeated(QStringLiteral("あ"), 99) + family },
        { QString(), QString() },
    };
    for (const Case& c : cases) {
        analytics.logError(
            QStringLiteral("reply_generation_failed"), c.message, QStringLiteral("AppState.generateReply"));
        EXPECT_EQ(lastParameters().value(QStringLiteral("error_message")).toString(), c.expected);
    }
    // The type, context and name are the same in each case, so checking them on the last record is
    // enough.
    EXPECT_EQ(
        lastParameters().value(QStringLiteral("error_type")).toString(), QStringLiteral("reply_generation_failed"));
    EXPECT_EQ(
        lastParameters().value(QStringLiteral("error_context")).toString(), QStringLiteral("AppState.generateReply"));
    EXPECT_EQ(sink->last().value(QStringLiteral("name")).toString(), QStringLiteral("error_occurred"));
}

TEST_F(TelemetryAnalyticsTest, ErrorWithoutMessageOrContextLeavesTheirKeysOut)
{
    analytics.logError(QStringLiteral("sign_in_failed"));
    // An absent message or context leaves no key behind, neither a null nor an empty text.
    EXPECT_EQ(lastParameters(), (QJsonObject { { QStringLiteral("error_type"), QStringLiteral("sign_in_failed") } }));
    analytics.logError(QStringLiteral("sign_in_failed"), QStringLiteral("bad"), std::nullopt);
    EXPECT_FALSE(lastParameters().contains(QStringLiteral("error_context")));
    analytics.logError(QStringLiteral("sign_in_failed"), std::nullopt, QStringLiteral("AuthService.signIn"));
    EXPECT_FALSE(lastParameters().contains(QStringLiteral("error_message")));
}

TEST_F(TelemetryAnalyticsTest, UserPropertiesKeepTheirNamesAndSkipAnAbsentVersion)
{
    analytics.setUserProperties();
    const QList<QJsonObject> properties = sink->ofKind(QStringLiteral("userProperty"));
    // Asserted, not expected: the indexes below would run past the end of a shorter list.
    ASSERT_EQ(properties.size(), 3);
    EXPECT_EQ(properties[0].value(QStringLiteral("name")).toString(), QStringLiteral("macos_version"));
    EXPECT_EQ(properties[0].value(QStringLiteral("value")).toString(), QStringLiteral("12.0.0"));
    EXPECT_EQ(properties[1].value(QStringLiteral("name")).toString(), QStringLiteral("app_version"));
    EXPECT_EQ(properties[2].value(QStringLiteral("name")).toString(), QStringLiteral("system_language"));
    EXPECT_EQ(properties[2].value(QStringLiteral("value")).toString(), QStringLiteral("en-US"));

    TelemetryEnvironment bare = testEnvironment();
    bare.appVersion.reset();
    // A sink of its own keeps the three properties recorded above out of the second count.
    auto bareSink = std::make_shared<TelemetryRecordingSink>();
    AnalyticsService(bareSink, bare).setUserProperties();
    const QList<QJsonObject> bareProperties = bareSink->ofKind(QStringLiteral("userProperty"));
    ASSERT_EQ(bareProperties.size(), 2);
    // The language moves up to index 1 because the version is skipped and not sent empty.
    EXPECT_EQ(bareProperties[1].value(QStringLiteral("name")).toString(), QStringLiteral("system_language"));
}

TEST_F(TelemetryAnalyticsTest, UserIdIsThePseudonymUntilCleared)
{
    const QString uid = QStringLiteral("uid-ABC123");
    analytics.setUserID(uid);
    analytics.logDoubleTap(QStringLiteral("Control"));
    const QString reported = sink->last().value(QStringLiteral("userId")).toString();
    EXPECT_EQ(reported, TelemetryUserId::of(uid));
    // The first record is the one setUserID itself wrote, so the raw uid must not slip out there
    // either.
    EXPECT_FALSE(sink->records.first().value(QStringLiteral("userId")).toString().contains(uid));

    analytics.setUserID(std::nullopt);
    // isNull() is false for a missing key, so clearing has to write an explicit null. The events
    // that follow carry no userId key at all.
    EXPECT_TRUE(sink->last().value(QStringLiteral("userId")).isNull());
    analytics.logLogout();
    EXPECT_FALSE(sink->last().contains(QStringLiteral("userId")));

    analytics.setUserID(uid); // the next sign-in in the same run: the same text again
    analytics.logLogin(QStringLiteral("email"));
    EXPECT_EQ(sink->last().value(QStringLiteral("userId")).toString(), reported);
}

TEST(TelemetryUserIdTest, SignedDecimalOfAKeyedHash)
{
    const QString uid = QStringLiteral("Xy7uid");
    const QString id = TelemetryUserId::of(uid);
    EXPECT_EQ(id, TelemetryUserId::of(uid));
    EXPECT_NE(id, uid);
    bool ok = false;
    // Converting to a number and back has to give the same text, which rules out leading zeros, a
    // plus sign, other characters and values beyond 64 bits.
    EXPECT_EQ(QString::number(id.toLongLong(&ok)), id);
    EXPECT_TRUE(ok);

    // The key decides the text: another key, another id for the same uid.
    EXPECT_EQ(TelemetryUserId::of(uid, 1234), TelemetryUserId::of(uid, 1234));
    // The two-argument form fixes the key, which makes its effect testable within one process.
    EXPECT_NE(TelemetryUserId::of(uid, 1234), TelemetryUserId::of(uid, 5678));
    EXPECT_NE(TelemetryUserId::of(uid), TelemetryUserId::of(QStringLiteral("Xy7uie")));
}

TEST(TelemetryUserIdTest, TwoLaunchesReportDifferentIds)
{
    // Needs separate processes: within one process the same uid keeps giving the same id, as the
    // test above requires.
    auto runOnce = [] {
        QProcess helper;
        helper.start(QStringLiteral(QUIBLY_CRASH_HELPER), { QStringLiteral("pseudonym"), QStringLiteral("same-user") });
        helper.waitForFinished(10000);
        return QString::fromUtf8(helper.readAllStandardOutput()).trimmed();
    };
    const QString first = runOnce();
    const QString second = runOnce();
    // Empty text means the helper did not run, and a comparison would then say nothing about the
    // ids.
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
}

TEST(TelemetryEnvironmentTest, VersionNumbersAreThreeDecimals)
{
    // Parts are read as numbers and missing ones become 0, so "22.04" gives 22, 4 and 0. A suffix
    // after the digits and a fourth part are dropped; text without a leading number gives an empty
    // result, not "0.0.0".
    const std::pair<const char*, const char*> cases[] = {
        { "12", "12.0.0" },
        { "22.04", "22.4.0" },
        { "6.1.0-18-amd64", "6.1.0" },
        { "39.1.2.7", "39.1.2" },
        { "rolling", "" },
        { "", "" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TelemetryEnvironment::versionNumbers(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;

    // The real values depend on the machine, so the test asks only that they are there.
    const TelemetryEnvironment current = TelemetryEnvironment::current();
    EXPECT_FALSE(current.osVersionNumbers.isEmpty());
    EXPECT_FALSE(current.systemLanguage.isEmpty());
}

TEST(TelemetryJsonLinesTest, AppendsOneCompactLinePerRecordToAPrivateFile)
{
    QTemporaryDir dir;
    // The nested folder does not exist yet; the sink has to create it.
    const QString path = dir.filePath(QStringLiteral("nested/analytics.jsonl"));
    {
        auto sink = std::make_shared<JsonLinesTelemetrySink>(path);
        AnalyticsService analytics(sink, testEnvironment());
        analytics.logLogin(QStringLiteral("email"));
        // The line break has to be escaped inside the JSON text. Written as it is, it would tear
        // the record in two and the count below would be wrong.
        analytics.logError(QStringLiteral("x"), QStringLiteral("line one\nline two"));
    }
    // A second sink on the same file (the next launch) appends instead of truncating.
    JsonLinesTelemetrySink(path).write({ { QStringLiteral("kind"), QStringLiteral("event") } });

    const QList<QJsonObject> records = readJsonLines(path);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].value(QStringLiteral("name")).toString(), QStringLiteral("login"));
    EXPECT_EQ(
        records[1].value(QStringLiteral("parameters")).toObject().value(QStringLiteral("error_message")).toString(),
        QStringLiteral("line one\nline two"));
    // The mask picks out the read rights of group and others; both must be off.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

TEST(TelemetryJsonLinesTest, SharedServiceWritesUnderTheDataFolder)
{
    EXPECT_TRUE(JsonLinesTelemetrySink::defaultDirectory().endsWith(QStringLiteral("/Quibly/telemetry")));
    const QString path = JsonLinesTelemetrySink::defaultDirectory() + QStringLiteral("/analytics.jsonl");
    // Other test programs may append to the same file meanwhile: look for our own record.
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Drops whatever instance an earlier test installed, so shared() builds the default one that
    // writes to the data folder.
    AnalyticsService::installShared(nullptr);
    AnalyticsService::shared().logError(marker);
    bool found = false;
    // Read back without waiting: the record has to be in the file by the time logError() returns.
    for (const QJsonObject& record : readJsonLines(path)) {
        const QJsonObject parameters = record.value(QStringLiteral("parameters")).toObject();
        found = found || parameters.value(QStringLiteral("error_type")).toString() == marker;
    }
    EXPECT_TRUE(found);
}

// The files stay bounded: the live file and two old ones, none past the limit, holding the
// newest records in order; the next launch continues the same rotation.
TEST(TelemetryJsonLinesTest, RotatesAtTheSizeLimitKeepingTwoOldFiles)
{
    EXPECT_EQ(JsonLinesTelemetrySink::defaultMaxBytes, 1024 * 1024);
    EXPECT_EQ(JsonLinesTelemetrySink::defaultKeptFiles, 2);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crash-reports.jsonl"));
    const qint64 limit = 200;
    // A record with a two-digit n takes at least 38 bytes as compact JSON with its newline, so at
    // most five fit into 200. The 50 records therefore force many rotations, and the oldest must
    // fall out.
    const auto record = [](int n) {
        return QJsonObject { { QStringLiteral("n"), n }, { QStringLiteral("pad"), QString(20, QLatin1Char('p')) } };
    };
    // Runs on across both sinks, so a record lost or repeated at the change of launch shows as a
    // break in the numbers.
    int written = 0;
    {
        JsonLinesTelemetrySink sink(path, limit, 2);
        for (; written < 40; ++written)
            sink.write(record(written));
    }
    JsonLinesTelemetrySink nextLaunch(path, limit, 2);
    for (; written < 50; ++written)
        nextLaunch.write(record(written));

    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".3")));
    QList<int> kept;
    // Goes from the oldest file to the live one, so the numbers collected in kept must simply
    // count up.
    for (const QString& file : { path + QStringLiteral(".2"), path + QStringLiteral(".1"), path }) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(QFile::exists(file));
        EXPECT_LE(QFileInfo(file).size(), limit);
        EXPECT_EQ(
            QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        for (const QJsonObject& object : readJsonLines(file))
            kept.append(object.value(QStringLiteral("n")).toInt());
    }
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(kept.last(), written - 1);
    // Also compares across file boundaries: a record dropped during a rotation would leave a gap
    // here.
    for (qsizetype i = 1; i < kept.size(); ++i)
        EXPECT_EQ(kept[i], kept[i - 1] + 1);

    // A record larger than the limit is still stored, in a file of its own.
    nextLaunch.write({ { QStringLiteral("big"), QString(2 * limit, QLatin1Char('b')) } });
    // The text alone is 400 characters, twice the limit. The live file has to be rotated away
    // first, which leaves this record as its single line.
    ASSERT_EQ(readJsonLines(path).size(), 1);
    EXPECT_TRUE(readJsonLines(path).first().contains(QStringLiteral("big")));
}

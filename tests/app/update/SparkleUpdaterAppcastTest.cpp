/*
 * Checks how the update feed is judged: comparing versions, parsing the feed, deciding which feed
 * addresses are allowed, and wording the errors. Most tests walk a table of inputs and expected
 * results and print the input when a row fails. Feed bodies are literals passed straight to the
 * parser, so nothing is fetched. Rejected feeds show up as a thrown QuiblyError, while a version
 * that cannot be read shows up as an empty optional.
 */
#include "app/update/Appcast.h"
#include "app/update/AppcastVersion.h"
#include "common/LocalizationService.h"

#include <gtest/gtest.h>

#include <optional>

TEST(SparkleUpdaterAppcastTest, VersionsCompareNumericallyPerComponent)
{
    struct Case {
        const char* a;
        const char* b;
        // The sign of a compared with b. An empty value means that one side is no version at all,
        // which must stay distinct from 0 for equal.
        std::optional<int> order;
    };
    const Case cases[] = {
        { "1.10.0", "1.9.9", 1 }, // numeric, not text order
        { "1.9.9", "1.10.0", -1 }, { "1.0", "1.0.0", 0 }, // missing components are zeros
        { "1", "1.0.0.0", 0 }, { "1.0.1", "1.0", 1 }, { "2.0", "10.0", -1 },
        { "01.2", "1.2", 0 }, // leading zeros are just numbers
        { " 1.2.3 ", "1.2.3", 0 }, // white space around a feed value is harmless
        { "0", "0.0.1", -1 }, { "18446744073709551615", "18446744073709551614", 1 }, // largest 64-bit component
        { "18446744073709551616", "1", std::nullopt }, // too big is garbage, not a wrap-around
        { "", "1.0", std::nullopt }, { "1.0", "garbage", std::nullopt }, { "1..2", "1.2", std::nullopt },
        { "1.2.", "1.2", std::nullopt }, { ".1", "0.1", std::nullopt }, { "1.2-beta", "1.2", std::nullopt },
        { "v1.2", "1.2", std::nullopt }, { "+1.2", "1.2", std::nullopt }, { "-1", "1", std::nullopt },
        { "1. 2", "1.2", std::nullopt }, { "١.٢", "1.2", std::nullopt }, // non-ASCII digits are not version digits
    };
    for (const Case& c : cases) {
        // The conversion is from UTF-8 because one row holds non-ASCII digits, which must reach
        // the comparison intact to be refused there.
        EXPECT_EQ(AppcastVersion::compare(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.order)
            << c.a << " vs " << c.b;
    }
}

TEST(SparkleUpdaterAppcastTest, ParsesFeedAndIgnoresUnknownKeys)
{
    const AppcastEntry entry = Appcast::parse(
        R"({"version": " 1.2.3 ", "url": "https://quibly.app/download", "notes": "Faster replies.", "extra": 1})");
    // The feed value has a space on each side; the parsed entry holds the trimmed version.
    EXPECT_EQ(entry.version, QStringLiteral("1.2.3"));
    EXPECT_EQ(entry.downloadUrl, QUrl(QStringLiteral("https://quibly.app/download")));
    EXPECT_EQ(entry.notes, QStringLiteral("Faster replies."));

    // Notes are optional: a missing key and an explicit null both give empty notes, whereas a
    // number is refused in the next test.
    EXPECT_TRUE(Appcast::parse(R"({"version": "2", "url": "https://quibly.app/d"})").notes.isEmpty());
    EXPECT_TRUE(Appcast::parse(R"({"version": "2", "url": "https://quibly.app/d", "notes": null})").notes.isEmpty());
}

TEST(SparkleUpdaterAppcastTest, RejectsMalformedFeedsAndUnsafeDownloadPages)
{
    struct Case {
        const char* body;
        AppcastErrorCode code;
    };
    const Case cases[] = {
        { "", AppcastErrorCode::malformedFeed },
        { "<rss></rss>", AppcastErrorCode::malformedFeed },
        { R"(["1.2.3"])", AppcastErrorCode::malformedFeed },
        { R"({"url": "https://quibly.app/d"})", AppcastErrorCode::malformedFeed },
        { R"({"version": 2, "url": "https://quibly.app/d"})", AppcastErrorCode::malformedFeed },
        { R"({"version": "", "url": "https://quibly.app/d"})", AppcastErrorCode::malformedFeed },
        { R"({"version": "latest", "url": "https://quibly.app/d"})", AppcastErrorCode::malformedFeed },
        { R"({"version": "1.2"})", AppcastErrorCode::malformedFeed },
        { R"({"version": "1.2", "url": "https://quibly.app/d", "notes": 5})", AppcastErrorCode::malformedFeed },
        { R"({"version": "1.2", "url": "http://quibly.app/d"})", AppcastErrorCode::insecureDownloadUrl },
        { R"({"version": "1.2", "url": "file:///usr/bin/sh"})", AppcastErrorCode::insecureDownloadUrl },
        { R"x({"version": "1.2", "url": "javascript:alert(1)"})x", AppcastErrorCode::insecureDownloadUrl },
        { R"({"version": "1.2", "url": "https://"})", AppcastErrorCode::insecureDownloadUrl },
    };
    for (const Case& c : cases) {
        try {
            Appcast::parse(c.body);
            // Reached only when parse returned normally. It records the failure and lets the
            // remaining rows run.
            ADD_FAILURE() << "accepted: " << c.body;
        } catch (const QuiblyError& error) {
            // Only QuiblyError is caught, so an exception of another type fails the test as well.
            EXPECT_EQ(error.domain(), Appcast::errorDomain);
            EXPECT_EQ(error.code(), static_cast<int>(c.code)) << c.body;
            EXPECT_FALSE(error.localizedDescription().isEmpty());
        }
    }
}

TEST(SparkleUpdaterAppcastTest, FeedMustBeHttpsExceptOnThisMachine)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        { "https://quibly.app/appcast.json", true },
        { "HTTPS://quibly.app/appcast.json", true },
        { "http://127.0.0.1:8080/appcast.json", true },
        { "http://127.1.2.3/appcast.json", true },
        { "http://[::1]:9000/appcast.json", true },
        { "http://localhost/appcast.json", true },
        { "http://quibly.app/appcast.json", false },
        { "http://10.0.0.1/appcast.json", false },
        { "http://127.0.0.1.example.com/appcast.json", false },
        { "ftp://quibly.app/appcast.json", false },
        { "file:///tmp/appcast.json", false },
        { "https:///appcast.json", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Appcast::isAllowedFeedUrl(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
}

// An error takes its text when it is made, so the language has to be set before each makeError
// call. The checks run after the last switch to Japanese, and the English and Chinese errors must
// still have their own wording.
TEST(SparkleUpdaterAppcastTest, ErrorTextsFollowTheInterfaceLanguage)
{
    LocalizationService& l10n = LocalizationService::shared();
    l10n.setCurrentLanguage(AppLanguage::english);
    const QuiblyError english = Appcast::makeError(AppcastErrorCode::network, QStringLiteral("Host not found"));
    l10n.setCurrentLanguage(AppLanguage::chinese);
    const QuiblyError chinese = Appcast::makeError(AppcastErrorCode::malformedFeed, QStringLiteral("x"));
    l10n.setCurrentLanguage(AppLanguage::japanese);
    // Made without a detail, which the two calls above pass as their second argument.
    const QuiblyError japanese = Appcast::makeError(AppcastErrorCode::timedOut);

    // The transport's detail may quote the server (its reason phrase): it stays out of the text
    // people read, like every detail, and is kept in the user info only.
    EXPECT_EQ(english.localizedDescription(), QStringLiteral("Could not get the update information."));
    EXPECT_EQ(english.userInfo().value(QStringLiteral("detail")), QStringLiteral("Host not found"));
    EXPECT_EQ(chinese.localizedDescription(), QStringLiteral("更新信息格式不正确。")); // parser detail stays out
    EXPECT_EQ(chinese.userInfo().value(QStringLiteral("detail")), QStringLiteral("x"));
    EXPECT_EQ(japanese.localizedDescription(), QStringLiteral("アップデートサーバーが時間内に応答しませんでした。"));
}

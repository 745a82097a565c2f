/*
 * Fixes the form in which feedback is stored and the way its text is counted. The enums' raw
 * values and the dictionary's keys are what a document holds, so changing one shows here as a
 * failed comparison. Counting is tested apart, with emoji and flags whose visible characters
 * differ from their code points.
 */
#include "services/FeedbackData.h"
#include "services/FeedbackService.h"

#include <QTimeZone>

#include <gtest/gtest.h>

TEST(FeedbackData, EnumsKeepTheirRawValuesAndNames)
{
    EXPECT_EQ(allCases<FeedbackType>(), (QList<FeedbackType> { FeedbackType::feedback, FeedbackType::inquiry }));
    EXPECT_EQ(fromRaw<FeedbackType>(QStringLiteral("inquiry")), FeedbackType::inquiry);
    // Raw values are matched with regard to case, and an unknown one gives nullopt, not a default.
    EXPECT_EQ(fromRaw<FeedbackType>(QStringLiteral("Inquiry")), std::nullopt);
    EXPECT_EQ(displayName(FeedbackType::feedback), QStringLiteral("フィードバック"));
    EXPECT_EQ(displayName(FeedbackType::inquiry), QStringLiteral("お問い合わせ"));
    EXPECT_EQ(fromRaw<FeedbackStatus>(QStringLiteral("new")), FeedbackStatus::new_);
    EXPECT_EQ(fromRaw<FeedbackStatus>(QStringLiteral("resolved")), FeedbackStatus::resolved);
    EXPECT_EQ(fromRaw<FeedbackStatus>(QStringLiteral("closed")), std::nullopt);
}

TEST(FeedbackData, DictionaryHoldsExactlyTheNineFields)
{
    FeedbackData data;
    data.feedbackId = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    data.userId = QStringLiteral("uid-1");
    data.userEmail = QStringLiteral("不明");
    data.type = FeedbackType::inquiry;
    data.content = QStringLiteral("本文");
    data.appVersion = QStringLiteral("1.2.0");
    data.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm) (linux 6.1.0)");
    data.createdAt = QDateTime(QDate(2026, 1, 5), QTime(9, 5), QTimeZone::utc());

    const cloud::ValueMap map = data.toDictionary();
    // The keys come sorted, so comparing the whole list catches a missing field as well as an
    // added one.
    EXPECT_EQ(map.keys(),
        (QStringList { "appVersion", "content", "createdAt", "feedbackId", "osVersion", "status", "type", "userEmail",
            "userId" }));
    EXPECT_EQ(map.value("type"), cloud::Value("inquiry"));
    // The test never set a status, so this is the default of a new object.
    EXPECT_EQ(map.value("status"), cloud::Value("new"));
    EXPECT_EQ(map.value("userEmail"), cloud::Value("不明"));
    // The pointer is null when the value is no timestamp, so this must hold before the next line
    // follows it.
    ASSERT_NE(cloud::valueAt(map, "createdAt").timestamp(), nullptr);
    EXPECT_EQ(cloud::valueAt(map, "createdAt").timestamp()->time, data.createdAt);
}

TEST(FeedbackData, CharactersAreWhatPeopleSee)
{
    EXPECT_EQ(FeedbackService::characterCount(QString()), 0);
    EXPECT_EQ(FeedbackService::characterCount(QStringLiteral("あいう")), 3);
    // Family (four people joined by zero-width joiners), a flag, a skin tone, a keycap,
    // e + combining acute: five characters from many more code points.
    const QString text = QStringLiteral("👨‍👩‍👧‍👦🇯🇵👍🏽1️⃣e\u0301");
    // QString::size counts UTF-16 units: 11 + 4 + 4 + 3 + 2 = 24 for the five characters.
    EXPECT_GT(text.size(), 20);
    EXPECT_EQ(FeedbackService::characterCount(text), 5);
    // Flags pair their indicators from the left, also right after an emoji.
    EXPECT_EQ(FeedbackService::characterCount(QStringLiteral("👍🇯🇵🇺🇸a🇯")), 5);
    // The first two indicators form one flag and the third is left alone, which makes 2.
    EXPECT_EQ(FeedbackService::characterCount(QStringLiteral("🇯🇵🇺")), 2);
}

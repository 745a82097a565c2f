/*
 * Pins the small shared types that other code stores or shows: raw values of the enums, language
 * codes, case order, key flags, the e-mail check, collection names and date texts. Raw values and
 * codes must match exactly in both directions, and an unknown text gives nullopt instead of a
 * default. The date test changes the time zone of the whole process and restores it at its end.
 */
#include "common/AppConstants.h"
#include "common/AppLanguage.h"
#include "common/CompletionSound.h"
#include "common/Formatters.h"
#include "common/ReplyTone.h"
#include "common/TriggerKey.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(SharedTypes, RawValuesMatchExactlyOrNotAtAll)
{
    EXPECT_EQ(fromRaw<ReplyTone>(QStringLiteral("matchSelected")), ReplyTone::matchSelected);
    // No case folding and no trimming: "MatchSelected" and "polite " with its trailing space are
    // both unknown.
    EXPECT_EQ(fromRaw<ReplyTone>(QStringLiteral("MatchSelected")), std::nullopt);
    EXPECT_EQ(fromRaw<ReplyTone>(QStringLiteral("polite ")), std::nullopt);
    EXPECT_EQ(fromRaw<CompletionSound>(QStringLiteral("Submarine")), CompletionSound::submarine);
    EXPECT_EQ(fromRaw<CompletionSound>(QStringLiteral("submarine")), std::nullopt);
    EXPECT_EQ(fromRaw<TriggerKey>(QStringLiteral("control")), std::nullopt);
    EXPECT_EQ(fromRaw<TriggerKey>(QStringLiteral("Ctrl")), std::nullopt);
    EXPECT_EQ(fromRaw<TriggerKey>(QStringLiteral("Fn")), TriggerKey::fn);
    // The raw value of a language is its own name for itself, so neither the English name nor the
    // code "ja" is accepted.
    EXPECT_EQ(fromRaw<AppLanguage>(QStringLiteral("Japanese")), std::nullopt);
    EXPECT_EQ(fromRaw<AppLanguage>(QStringLiteral("ja")), std::nullopt);
    EXPECT_EQ(fromRaw<AppLanguage>(QStringLiteral("中文")), AppLanguage::chinese);
    EXPECT_EQ(toRaw(AppLanguage::japanese), QStringLiteral("日本語"));
}

TEST(SharedTypes, LanguageCodesMapBothWaysAndOnlyExactly)
{
    const struct {
        AppLanguage language;
        const char* code;
    } codes[] = { { AppLanguage::japanese, "ja" }, { AppLanguage::english, "en" }, { AppLanguage::chinese, "zh" } };
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(languageCode(c.language), QString::fromLatin1(c.code));
        EXPECT_EQ(languageFromCode(QString::fromLatin1(c.code)), c.language);
    }
    // Each caller has its own fallback for these, so none may be taken for a language here.
    for (const char* unknown : { "", "EN", "en ", "en-US", "jp", "zh-CN", "English", "日本語" })
        EXPECT_EQ(languageFromCode(QString::fromUtf8(unknown)), std::nullopt) << unknown;
}

TEST(SharedTypes, CaseListsKeepTheirOrder)
{
    const auto tones = allCases<ReplyTone>();
    // ASSERT guards first() and last(), which must not be called on an empty list.
    ASSERT_EQ(tones.size(), 6);
    EXPECT_EQ(tones.first(), ReplyTone::polite);
    EXPECT_EQ(tones.last(), ReplyTone::askEachTime);

    const auto sounds = allCases<CompletionSound>();
    ASSERT_EQ(sounds.size(), 14);
    EXPECT_EQ(sounds.first(), CompletionSound::glass);
    EXPECT_EQ(sounds.last(), CompletionSound::basso);
    // The display name begins with the raw value and a full-width bracket, so a new sound needs
    // both parts.
    for (CompletionSound sound : sounds)
        EXPECT_TRUE(displayName(sound).startsWith(toRaw(sound) + QStringLiteral("（"))) << toRaw(sound).toStdString();
    EXPECT_EQ(displayName(CompletionSound::submarine), QStringLiteral("Submarine（潜水艦）"));
    EXPECT_EQ(description(CompletionSound::basso), QStringLiteral("低音で重厚感のある音"));

    EXPECT_EQ(allCases<TriggerKey>().first(), TriggerKey::control);
}

TEST(SharedTypes, TriggerKeyFlagsAndLinuxNames)
{
    // Each flag is a single bit of its own, from 1 << 17 for shift to 1 << 23 for fn, so flags can
    // be combined and tested with a mask.
    EXPECT_EQ(modifierFlag(TriggerKey::control), 0x40000u);
    EXPECT_EQ(modifierFlag(TriggerKey::option), 0x80000u);
    EXPECT_EQ(modifierFlag(TriggerKey::command), 0x100000u);
    EXPECT_EQ(modifierFlag(TriggerKey::shift), 0x20000u);
    EXPECT_EQ(modifierFlag(TriggerKey::fn), 0x800000u);
    EXPECT_EQ(displayKeyName(TriggerKey::option), QStringLiteral("Alt"));
    EXPECT_EQ(displayKeyName(TriggerKey::command), QStringLiteral("Super"));
    EXPECT_EQ(displayKeyName(TriggerKey::control), QStringLiteral("Control"));
}

TEST(SharedTypes, IsValidEmail)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // The check asks for an "@" and a dot and little else: "a@b" lacks the dot and "a.b" the "@",
    // while ".@" and even " @. " with its spaces pass.
    const Case cases[] = {
        { "", false },
        { "a@b", false },
        { "a.b", false },
        { ".@", true },
        { "user@example.com", true },
        { " @. ", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidEmail(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(SharedTypes, CollectionNames)
{
    EXPECT_EQ(AppConstants::FirestoreCollection::users, QStringLiteral("users"));
    EXPECT_EQ(AppConstants::FirestoreCollection::mail, QStringLiteral("mail"));
}

TEST(SharedTypes, YearMonthFollowsTheLocalTimeZone)
{
    // Read before the change, so that the old zone can be put back below.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Tokyo");
    // The C library keeps the zone it has read, so tzset must follow each change of TZ for local
    // times to use it.
    tzset();
    // 2024-01-31 15:30 UTC is already February 1st in Tokyo.
    const QDateTime instant(QDate(2024, 1, 31), QTime(15, 30), QTimeZone::utc());
    // Tokyo is nine hours ahead: 15:30 becomes 00:30 on the next day, which moves the month from
    // 01 to 02.
    EXPECT_EQ(yearMonthFormatter(instant), QStringLiteral("2024-02"));
    // The year is padded to four digits, 987 to "0987".
    EXPECT_EQ(yearMonthFormatter(QDateTime(QDate(987, 3, 1), QTime(12, 0))), QStringLiteral("0987-03"));
    // In this format month, day and hour carry no leading zero, but the minutes do.
    EXPECT_EQ(japaneseDateTimeFormatter(instant), QStringLiteral("2024年2月1日 0:30"));
    // qgetenv gives an empty array for an unset variable too, and setting TZ to an empty text is
    // not the same as removing it. The expectations above do not stop the test, so this part is
    // reached after a failure as well.
    if (oldTz.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

/*
 * Checks the calendar arithmetic behind team billing periods, monthly user counters and invitation
 * lifetimes, all of which follow the local time zone. Each test passes an explicit "now" or start
 * into the record, so the system clock plays no part. A ScopedTimeZone must be in place before
 * local() values are built, since they take their meaning from the zone in force; utc() values
 * name fixed instants and may be made outside it. Most expectations are exact instants, and where
 * nothing should change the record is compared as a whole with a copy taken earlier.
 */
#include "services/InvitationData.h"
#include "services/TeamData.h"
#include "services/UserData.h"

#include "support/ScopedTimeZone.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A local wall-clock time in whatever zone the test has set.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    // The result carries no zone of its own: Qt reads it as local time, so the same arguments name
    // different instants under different zones. Use it only while the intended ScopedTimeZone is
    // alive.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// The zone is fixed to UTC, so the instant stays put whatever the test sets. An expectation
// written this way checks the offset too, which one written with local() would not.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// createdAt and updatedAt both equal the period start, so a reset that moves updatedAt, or wrongly
// moves createdAt, shows up. The default count is nonzero for the same reason.
TeamData team(const QDateTime& start, qint64 anchor, qint64 count = 5)
{
    TeamData t;
    t.teamId = "T";
    t.name = "Team";
    t.adminIds = QStringList { "u" };
    t.memberIds = QStringList { "u" };
    t.totalUsageCount = count;
    t.billingAnchorDay = anchor;
    t.currentPeriodStart = start;
    t.createdAt = start;
    t.updatedAt = start;
    return t;
}

// Qt writes a UTC value with a trailing Z and a local one without a suffix, so two texts match
// only when both sides are in the same form.
std::string text(const QDateTime& t)
{
    return t.toString(Qt::ISODateWithMs).toStdString();
}

} // namespace

TEST(RecordsCalendar, DaysInMonth)
{
    struct Case {
        int year, month, days;
    };
    // 2100 is divisible by 100 but not by 400 and has no leap day; 2000 is divisible by 400 and
    // has one. Months 13 and 0 give 28, a length every month has, instead of failing.
    const Case cases[] = {
        { 2024, 2, 29 },
        { 2025, 2, 28 },
        { 2100, 2, 28 },
        { 2000, 2, 29 },
        { 2025, 1, 31 },
        { 2025, 4, 30 },
        { 2025, 12, 31 },
        { 2025, 13, 28 },
        { 2025, 0, 28 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TeamData::daysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

// The next start is the anchor day of the following month at 00:00, cut to that month's length.
// Anchor 31 turns 31 January 2025 15:00 into 28 February, and from there into 31 March, so the cut
// does not stick.
TEST(RecordsCalendar, NextPeriodStartsAtLocalMidnightOfTheAnchorDay)
{
    struct Case {
        QDateTime start;
        qint64 anchor;
        QDateTime next;
    };
    for (const char* zone : { "Asia/Tokyo", "America/New_York", "UTC" }) {
        ScopedTimeZone tz(zone);
        // Built anew for each zone, because local() values made under one zone would be wrong
        // under the next.
        const Case cases[] = {
            { local(2025, 1, 31, 15), 31, local(2025, 2, 28) },
            { local(2025, 2, 28), 31, local(2025, 3, 31) },
            { local(2024, 1, 31), 31, local(2024, 2, 29) },
            { local(2025, 12, 15, 8), 15, local(2026, 1, 15) },
            { local(2025, 1, 10, 23, 59), 10, local(2025, 2, 10) },
            { local(2025, 3, 31, 12), 31, local(2025, 4, 30) },
            { local(2025, 4, 30), 31, local(2025, 5, 31) },
            { local(2100, 1, 31), 30, local(2100, 2, 28) },
            { local(2000, 1, 29), 29, local(2000, 2, 29) },
            { local(2025, 1, 5), 1, local(2025, 2, 1) },
            // Out-of-range anchors are held to the month: never written, but never a crash.
            { local(2025, 1, 5), 0, local(2025, 2, 1) },
            { local(2025, 1, 5), 45, local(2025, 2, 28) },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + text(c.start) + " anchor " + std::to_string(c.anchor));
            // Converted to local time first, so that the texts agree whether the method returns
            // local time or UTC.
            EXPECT_EQ(text(team(c.start, c.anchor).nextPeriodStart().toLocalTime()), text(c.next));
        }
    }
}

TEST(RecordsCalendar, PeriodMonthIsTheLocalMonth)
{
    // 2025-01-31 20:00 UTC is 1 February 05:00 in Tokyo but still 31 January in New York.
    const TeamData t = team(utc(2025, 1, 31, 20), 1);
    {
        // One stored instant gives two different periods: Tokyo counts from February and arrives
        // at 1 March, while New York counts from January and arrives at 1 February.
        ScopedTimeZone tz("Asia/Tokyo");
        EXPECT_EQ(t.nextPeriodStart(), utc(2025, 2, 28, 15)); // 1 March 00:00 +09:00
    }
    {
        ScopedTimeZone tz("America/New_York");
        EXPECT_EQ(t.nextPeriodStart(), utc(2025, 2, 1, 5)); // 1 February 00:00 -05:00
    }
}

TEST(RecordsCalendar, PeriodsFollowDaylightSavingChanges)
{
    {
        ScopedTimeZone tz("America/New_York");
        // DST starts 2025-03-09 02:00; midnight that day is still EST, a month later EDT.
        EXPECT_EQ(team(local(2025, 2, 9), 9).nextPeriodStart(), utc(2025, 3, 9, 5));
        // Local midnight has moved from 05:00 to 04:00 UTC, so this period is an hour shorter than
        // 31 times 24 hours. Adding a fixed number of seconds would land on 01:00 instead.
        EXPECT_EQ(team(local(2025, 3, 9), 9).nextPeriodStart(), utc(2025, 4, 9, 4));
    }
    {
        // In Santiago the clocks jump from 00:00 to 01:00 on 2024-09-08: that day has no
        // midnight, so the period begins at its first moment.
        ScopedTimeZone tz("America/Santiago");
        const QDateTime next = team(local(2024, 8, 8), 8).nextPeriodStart();
        // 04:00 UTC is where 00:00 at -04:00 would have been, and the clocks show it as 01:00 at
        // -03:00. The date must still be the 8th, not slip back to the 7th.
        EXPECT_EQ(next, utc(2024, 9, 8, 4));
        EXPECT_EQ(next.toLocalTime().time(), QTime(1, 0));
        EXPECT_EQ(next.toLocalTime().date(), QDate(2024, 9, 8));
    }
}

// The boundary itself belongs to the new period: one millisecond earlier nothing happens, and at
// the exact instant the reset takes place.
TEST(RecordsCalendar, PeriodResetsExactlyAtTheBoundary)
{
    ScopedTimeZone tz("Asia/Tokyo");
    const TeamData stored = team(local(2025, 1, 10, 9, 30), 10, 42);
    const QDateTime next = local(2025, 2, 10);
    ASSERT_EQ(stored.nextPeriodStart(), next);

    struct Case {
        QDateTime now;
        bool resets;
    };
    const Case cases[] = {
        { next.addMSecs(-1), false }, { next.addSecs(-1), false }, { next, true }, { next.addMSecs(1), true },
        { local(2025, 1, 9), false }, // a clock set back before the period: nothing moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.now));
        TeamData t = stored;
        t.resetPeriodIfNeeded(c.now);
        if (!c.resets) {
            // Comparing the whole record also shows that updatedAt stays untouched when no reset
            // is due.
            EXPECT_EQ(t, stored);
            continue;
        }
        EXPECT_EQ(t.totalUsageCount, 0);
        // The new start is the computed boundary, not the time of the call, so a late reset does
        // not shift the schedule. The time of the call goes into updatedAt.
        EXPECT_EQ(t.currentPeriodStart, next);
        EXPECT_EQ(t.updatedAt, c.now);
        EXPECT_EQ(t.createdAt, stored.createdAt);
        EXPECT_EQ(t.billingAnchorDay, 10);
    }
}

// A reset moves the start by one period even if several have passed. With now at 20 April, three
// calls give 10 February, 10 March and 10 April, and the fourth does nothing. Code that needs the
// current period has to call until the start stops moving.
TEST(RecordsCalendar, MissedPeriodsAdvanceOnePerReset)
{
    ScopedTimeZone tz("Europe/Berlin");
    TeamData t = team(local(2025, 1, 10), 10);
    const QDateTime now = local(2025, 4, 20);
    t.resetPeriodIfNeeded(now);
    EXPECT_EQ(t.currentPeriodStart, local(2025, 2, 10));
    EXPECT_EQ(t.totalUsageCount, 0);
    EXPECT_EQ(t.updatedAt, now);

    t.totalUsageCount = 3;
    t.resetPeriodIfNeeded(now);
    EXPECT_EQ(t.currentPeriodStart, local(2025, 3, 10)); // crosses Berlin's DST change on 30 March
    t.resetPeriodIfNeeded(now);
    EXPECT_EQ(t.currentPeriodStart, local(2025, 4, 10));
    // A nonzero count lets the last call show that it leaves the counter alone when no period has
    // ended.
    t.totalUsageCount = 7;
    t.resetPeriodIfNeeded(now); // 10 May is still ahead
    EXPECT_EQ(t.currentPeriodStart, local(2025, 4, 10));
    EXPECT_EQ(t.totalUsageCount, 7);
}

TEST(RecordsCalendar, AnchorSurvivesShortMonths)
{
    // The anchor day, not the shortened start, decides each following period.
    ScopedTimeZone tz("Asia/Tokyo");
    TeamData t = team(local(2025, 1, 31, 15), 31);
    const QDateTime starts[] = { local(2025, 2, 28), local(2025, 3, 31), local(2025, 4, 30), local(2025, 5, 31) };
    for (const QDateTime& expected : starts) {
        // This date lies beyond every expected start, so each call has exactly one step to make.
        t.resetPeriodIfNeeded(local(2026, 1, 1));
        EXPECT_EQ(t.currentPeriodStart, expected);
    }
}

TEST(RecordsCalendar, NewTeamAnchorIsTheLocalDay)
{
    // This instant is 05:00 on 1 February in Tokyo and 15:00 on 31 January in New York, so the
    // same creation time gives anchors 1 and 31.
    const QDateTime now = utc(2025, 1, 31, 20);
    {
        ScopedTimeZone tz("Asia/Tokyo");
        EXPECT_EQ(TeamData::create("T", "n", "u", now).billingAnchorDay, 1);
    }
    {
        ScopedTimeZone tz("America/New_York");
        EXPECT_EQ(TeamData::create("T", "n", "u", now).billingAnchorDay, 31);
    }
}

// The stored month has to equal the local month of now exactly. An earlier month, a later one or
// one written without its leading zero resets the counter and is replaced by the current month.
TEST(RecordsCalendar, MonthlyUsageReset)
{
    struct Case {
        const char* zone;
        QDateTime now;
        const char* stored;
        bool resets;
        const char* month;
    };
    // In New York the year turns at 05:00 UTC: 05:00:00 resets a stored December, while 04:59:59
    // still belongs to it.
    const Case cases[] = {
        { "Asia/Tokyo", utc(2025, 1, 15), "2025-01", false, "2025-01" },
        { "Asia/Tokyo", utc(2025, 1, 15), "2024-12", true, "2025-01" },
        { "Asia/Tokyo", utc(2025, 1, 15), "2025-03", true, "2025-01" }, // a future month resets too
        { "Asia/Tokyo", utc(2025, 1, 15), "2025-1", true, "2025-01" },
        // 2024-12-31 16:00 UTC: January in Tokyo, still December in New York.
        { "Asia/Tokyo", utc(2024, 12, 31, 16), "2024-12", true, "2025-01" },
        { "America/New_York", utc(2024, 12, 31, 16), "2024-12", false, "2024-12" },
        { "America/New_York", utc(2025, 1, 1, 5), "2024-12", true, "2025-01" },
        { "America/New_York", utc(2025, 1, 1, 4, 59, 59), "2024-12", false, "2024-12" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + text(c.now) + " stored " + c.stored);
        ScopedTimeZone tz(c.zone);
        // Created years before any tested now, so an updatedAt that moves and a createdAt that
        // must not are easy to tell apart.
        UserData user(QStringLiteral("u"), QStringLiteral("a@b.c"), utc(2020, 6, 1));
        user.usageCount = 17;
        user.usageResetMonth = QString::fromUtf8(c.stored);
        const UserData before = user;
        user.resetMonthlyUsageIfNeeded(c.now);
        EXPECT_EQ(user.usageResetMonth, QString::fromUtf8(c.month));
        if (c.resets) {
            EXPECT_EQ(user.usageCount, 0);
            EXPECT_EQ(user.updatedAt, c.now);
            EXPECT_EQ(user.createdAt, before.createdAt);
        } else {
            EXPECT_EQ(user, before);
        }
    }
}

TEST(RecordsCalendar, DaysUntilExpiry)
{
    ScopedTimeZone tz("Asia/Tokyo");
    const QDateTime sent = local(2025, 1, 10, 12);
    InvitationData invitation = InvitationData::create("I", "b@x.y", "T", "u", TeamRole::member, sent);
    ASSERT_EQ(invitation.expiresAt, local(2025, 1, 17, 12));

    struct Case {
        const char* name;
        QDateTime now;
        QDateTime expires;
        int days;
    };
    // Days are counted whole and the remainder is dropped, whatever dates lie between. From 23:59
    // to 00:01 gives 0 although the date changes, and 00:01 to 23:59 the next day, 47 hours 58
    // minutes, gives 1. A past expiry gives 0, not a negative number. The last case is 366 days to
    // 28 February 2025, with the leap day among them, plus one.
    const Case cases[] = {
        { "right after sending", sent.addMSecs(1), invitation.expiresAt, 6 },
        { "at sending", sent, invitation.expiresAt, 7 },
        { "6 days 23 hours", local(2025, 1, 1), local(2025, 1, 7, 23), 6 },
        { "12 hours", local(2025, 1, 1, 12), local(2025, 1, 2), 0 },
        { "exactly one day", local(2025, 1, 1, 12), local(2025, 1, 2, 12), 1 },
        { "a second short of a day", local(2025, 1, 1, 12), local(2025, 1, 2, 11, 59, 59), 0 },
        { "across midnight, minutes", local(2025, 1, 1, 23, 59), local(2025, 1, 2, 0, 1), 0 },
        { "across midnight, almost two days", local(2025, 1, 1, 0, 1), local(2025, 1, 2, 23, 59), 1 },
        { "now", local(2025, 1, 1), local(2025, 1, 1), 0 },
        { "past", local(2025, 1, 5), local(2025, 1, 1), 0 },
        { "across a year and a leap day", local(2024, 2, 28, 9), local(2025, 3, 1, 9), 367 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the expiry is replaced while the creation time stays, so the result must come from
        // expiresAt and now alone.
        invitation.expiresAt = c.expires;
        EXPECT_EQ(invitation.daysUntilExpiry(c.now), c.days);
    }
}

TEST(RecordsCalendar, SevenDayValidityAcrossDaylightSaving)
{
    // A week across the spring change in New York is 167 hours, but still seven days.
    ScopedTimeZone tz("America/New_York");
    const QDateTime sent = local(2025, 3, 5, 12);
    const InvitationData invitation = InvitationData::create("I", "b@x.y", "T", "u", TeamRole::admin, sent);
    EXPECT_EQ(invitation.expiresAt, local(2025, 3, 12, 12));
    EXPECT_EQ(sent.secsTo(invitation.expiresAt), 167 * 3600);
    // Dividing 167 hours by 24 would give 6, so the days have to be counted on the calendar. One
    // second later the seventh day is no longer whole.
    EXPECT_EQ(invitation.daysUntilExpiry(sent), 7);
    EXPECT_EQ(invitation.daysUntilExpiry(sent.addSecs(1)), 6);
    EXPECT_EQ(invitation.daysUntilExpiry(local(2025, 3, 8, 12)), 4);
    // The expiry instant itself still counts as valid; the invitation expires only after it.
    EXPECT_FALSE(invitation.isExpired(invitation.expiresAt));
    EXPECT_TRUE(invitation.isExpired(invitation.expiresAt.addMSecs(1)));
}

// When a message is tried again, when it is given up, and how many a team may queue per hour.

#include "server/mail/MailRateLimit.h"
#include "server/mail/MailRetryPolicy.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace std::chrono_literals;
using State = MailRetryPolicy::Decision::State;

// Checks the two mail policies as plain calculations: the caller passes in the attempt number, the
// queued count and the time, so no database or relay is involved. The retry tests feed a send
// result to decide(), which answers sent, retry with a next time, or failed. The limit test asks
// whether a new batch still fits beside the mail already queued, then checks the error that a
// refusal carries.
TEST(MailRetryPolicy, TemporaryFailuresBackOffThenFail)
{
    const QDateTime now(QDate(2026, 12, 17), QTime(12, 0), QTimeZone::utc());
    const MailSendResult temporary { MailSendResult::Outcome::temporaryFailure, 451, "451 try later" };
    const QList<std::pair<int, std::optional<QDateTime>>> attempts = {
        { 1, now.addSecs(60) },
        { 2, now.addSecs(5 * 60) },
        { 3, now.addSecs(30 * 60) },
        { 4, now.addSecs(2 * 3600) },
        { 5, now.addSecs(4 * 3600) },
        { 6, now.addSecs(8 * 3600) },
        { 7, now.addSecs(8 * 3600) },
        { 8, std::nullopt },
        { 12, std::nullopt },
    };
    for (const auto& [attempt, next] : attempts) {
        SCOPED_TRACE(attempt);
        const MailRetryPolicy::Decision decision = MailRetryPolicy::decide(temporary, attempt, now);
        // An empty time in the table stands for giving up. Attempt 7 is still retried 8 hours
        // later, attempt 8 is not.
        EXPECT_EQ(decision.state, next ? State::retry : State::failed);
        if (next) {
            EXPECT_EQ(decision.nextAttemptAt, *next);
        }
    }
    EXPECT_FALSE(MailRetryPolicy::delayAfter(0));
    EXPECT_EQ(MailRetryPolicy::delayAfter(4), 2h);
    // A relay that is away for most of a day still gets the mail.
    std::chrono::seconds total { 0 };
    // Starts at 1 because delayAfter(0) is empty and would end the loop at once. The first empty
    // delay, after attempt 8, stops it. From the table: 1 min + 5 min + 30 min + 2 h + 4 h + 8 h +
    // 8 h = 22 h 36 min, inside the bounds below.
    for (int failed = 1; MailRetryPolicy::delayAfter(failed); ++failed)
        total += *MailRetryPolicy::delayAfter(failed);
    EXPECT_GE(total, 20h);
    EXPECT_LE(total, 26h);
}

TEST(MailRetryPolicy, SentAndPermanentFailuresAreFinalAtOnce)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(MailRetryPolicy::decide({ MailSendResult::Outcome::sent, 250, "250 ok" }, 1, now).state, State::sent);
    EXPECT_EQ(MailRetryPolicy::decide({ MailSendResult::Outcome::permanentFailure, 550, "550 no" }, 1, now).state,
        State::failed);
}

TEST(MailRateLimit, AllowsUpToEachLimitWithinTheHour)
{
    using Kind = MailRateLimit::Kind;
    // In order: 3 for a team, 2 for an account, 1 for a recipient.
    const MailRateLimit limits { 3, 2, 1 };
    // Each row is kind, already queued, being added, expected answer. Reaching the limit is
    // allowed and passing it is not: for a team 2 + 1 = 3 fits, 3 + 1 = 4 does not. Adding -1 is
    // refused although the sum stays below the limit.
    const QList<std::tuple<Kind, qint64, qint64, bool>> cases = {
        { Kind::team, 0, 1, true },
        { Kind::team, 2, 1, true },
        { Kind::team, 3, 1, false },
        { Kind::team, 0, 3, true },
        { Kind::team, 1, 3, false },
        { Kind::team, 7, 0, false },
        { Kind::team, 0, -1, false },
        { Kind::account, 1, 1, true },
        { Kind::account, 2, 1, false },
        { Kind::recipient, 0, 1, true },
        { Kind::recipient, 1, 1, false },
    };
    for (const auto& [kind, queued, adding, allowed] : cases) {
        SCOPED_TRACE(testing::Message() << int(kind) << ": " << queued << " + " << adding);
        EXPECT_EQ(limits.allows(kind, queued, adding), allowed);
    }
    // A limit of zero admits nothing, not even the first mail.
    EXPECT_FALSE((MailRateLimit { 0, 0, 0 }).allows(Kind::account, 0));
    const QDateTime now(QDate(2026, 12, 17), QTime(12, 0), QTimeZone::utc());
    EXPECT_EQ(MailRateLimit::windowStart(now), QDateTime(QDate(2026, 12, 17), QTime(11, 0), QTimeZone::utc()));
    // The refusal names what is full and its limit.
    const QList<std::tuple<Kind, QString, QString>> refusals = {
        { Kind::team, "team", "(3)" },
        { Kind::account, "account", "(2)" },
        { Kind::recipient, "address", "(1)" },
    };
    for (const auto& [kind, what, limit] : refusals) {
        const cloud::CloudError refusal = limits.refusal(kind);
        const QString text = refusal.localizedDescription();
        EXPECT_EQ(refusal.code(), cloud::CloudError::resourceExhausted);
        EXPECT_TRUE(text.contains(what) && text.contains(limit)) << text.toStdString();
    }
}

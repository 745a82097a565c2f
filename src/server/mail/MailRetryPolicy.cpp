/*
 * Turns the result of one send attempt into sent, retry or failed, keeping no state: the caller
 * supplies the attempt number and the time.
 */
#include "server/mail/MailRetryPolicy.h"

#include <array>

namespace MailRetryPolicy {

std::optional<std::chrono::seconds> delayAfter(int failedAttempts)
{
    using namespace std::chrono_literals;
    // About a day in all (22.6 hours): a relay that is down overnight still gets the mail.
    static constexpr std::array<std::chrono::seconds, 7> schedule { 1min, 5min, 30min, 2h, 4h, 8h, 8h };
    // Attempts count from 1, the array from 0: 1 gives 1min, 7 the last 8h, 8 nothing.
    if (failedAttempts < 1 || failedAttempts > static_cast<int>(schedule.size()))
        return std::nullopt;
    return schedule[static_cast<size_t>(failedAttempts - 1)];
}

Decision decide(const MailSendResult& result, int attempt, const QDateTime& now)
{
    switch (result.outcome) {
    case MailSendResult::Outcome::sent:
        return { Decision::State::sent, {} };
    case MailSendResult::Outcome::permanentFailure:
        return { Decision::State::failed, {} };
    case MailSendResult::Outcome::temporaryFailure:
        break;
    }
    // Only temporary failures get here: a third one at 12:00 is retried at 12:30.
    const std::optional<std::chrono::seconds> delay = delayAfter(attempt);
    if (!delay)
        return { Decision::State::failed, {} };
    return { Decision::State::retry, now.addSecs(delay->count()) };
}

} // namespace MailRetryPolicy

#pragma once

#include "server/mail/MailSendResult.h"

#include <QDateTime>

#include <chrono>
#include <optional>

// When a queued message is tried again. Temporary failures wait 1 minute, 5 minutes, 30 minutes,
// 2 hours, 4 hours, then 8 hours twice (about a day in all); an eighth temporary failure, or any
// permanent one, marks the message failed.
namespace MailRetryPolicy {

// How long to wait after the given number of failed attempts (1 = the first try failed);
// nothing when no try is left.
std::optional<std::chrono::seconds> delayAfter(int failedAttempts);

struct Decision {
    enum class State { sent, retry, failed };
    State state = State::sent;
    QDateTime nextAttemptAt; // only for retry
};

// What to do with a message after attempt number `attempt` (1 for the first) ended with `result`
// at `now`.
Decision decide(const MailSendResult& result, int attempt, const QDateTime& now);

} // namespace MailRetryPolicy

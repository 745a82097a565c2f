#pragma once

#include "server/mail/MailMessage.h"
#include "server/mail/MailSendResult.h"
#include "server/mail/SmtpRelaySettings.h"

#include <chrono>
#include <functional>

// Hands one message at a time to the SMTP relay through libcurl. send() blocks until the relay
// accepted or refused the message or a timeout passed: call it from a worker thread, never from
// a thread that serves requests. One sender per thread; separate senders may run in parallel.
class SmtpSender final {
public:
    struct Timeouts {
        std::chrono::milliseconds connect { 10'000 };
        std::chrono::milliseconds total { 60'000 };
    };

    explicit SmtpSender(SmtpRelaySettings settings);
    SmtpSender(SmtpRelaySettings settings, Timeouts timeouts);

    // Hears the outcome as soon as the relay answered the message itself (its 250 after the data,
    // or a refusal), before the goodbye (QUIT) that may still wait on the relay: the moment to
    // record it, so that a relay slow to say goodbye, or a crash meanwhile, never leaves a
    // delivered message looking unsent. What it throws passes through send().
    using AnswerHandler = std::function<void(const MailSendResult&)>;

    // Never throws for a refusal or a network failure: they are the result. `onAnswer` is called
    // once with the same result before send() says goodbye to the relay.
    MailSendResult send(const MailMessage& message, const AnswerHandler& onAnswer = {}) const;

    // Which outcome a final reply code means (0 = no reply at all).
    static MailSendResult::Outcome classify(int replyCode);

private:
    SmtpRelaySettings m_settings;
    Timeouts m_timeouts;
};

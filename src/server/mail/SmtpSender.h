#pragma once

#include "server/mail/MailMessage.h"
#include "server/mail/MailSendResult.h"
#include "server/mail/SmtpRelaySettings.h"

#include <chrono>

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

    // Never throws for a refusal or a network failure: they are the result.
    MailSendResult send(const MailMessage& message) const;

    // Which outcome a final reply code means (0 = no reply at all).
    static MailSendResult::Outcome classify(int replyCode);

private:
    SmtpRelaySettings m_settings;
    Timeouts m_timeouts;
};

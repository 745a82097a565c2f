#pragma once

#include <QString>

// What became of one attempt to hand a message to the relay.
struct MailSendResult {
    enum class Outcome {
        sent,
        temporaryFailure, // a 4xx answer, no connection, a timeout: worth trying again later
        permanentFailure, // a 5xx answer: trying again gives the same answer
    };

    Outcome outcome = Outcome::sent;
    int replyCode = 0; // the relay's last reply code; 0 when it never answered
    QString answer; // the relay's last reply line, or what went wrong before it answered

    bool isSent() const { return outcome == Outcome::sent; }
};

#pragma once

#include "cloud/CloudError.h"

#include <QDateTime>
#include <QString>

// What an e-mail is for. Each kind has a budget of its own at each mailbox, so that mail of one
// kind, which a stranger may cause (a reset nobody's account asked for), never uses up another
// (an invitation, a confirmation, a team's notice).
enum class MailPurpose { notice, invitation, confirmation, reset };

// What one e-mail counts against: the account that caused it, the team it is about and the
// mailbox it goes to (its kind's budget there). An empty field counts against nothing (a
// password reset is about no team).
struct MailCharge {
    QString account; // uid
    QString team; // team id
    QString recipient; // the address as the mail names it; counted by MailAddress::mailbox
    MailPurpose purpose = MailPurpose::notice;
};

// At most a set number of e-mails in any hour per account, per team and per mailbox and kind
// (MailPurpose), whoever caused them (a client's write, a function, a password reset). The outbox counts what
// was queued since windowStart(now) and asks before it queues more. A limit below 1 refuses
// everything of its kind.
struct MailRateLimit {
    int perTeamPerHour = 20;
    int perAccountPerHour = 20;
    int perRecipientPerHour = 5;

    enum class Kind { team, account, recipient };

    // The start of the hour that counts for a message queued at `now`.
    static QDateTime windowStart(const QDateTime& now) { return now.addSecs(-3600); }

    int limitOf(Kind kind) const;
    // Whether `adding` more messages may join the `queuedInWindow` already counted under `kind`.
    bool allows(Kind kind, qint64 queuedInWindow, qint64 adding = 1) const
    {
        return adding >= 0 && queuedInWindow >= 0 && queuedInWindow + adding <= limitOf(kind);
    }

    // The refusal the outbox throws above a limit: a database error the clients show as the
    // failure of the write (the invitation screen shows its own failure text).
    cloud::CloudError refusal(Kind kind) const;
};

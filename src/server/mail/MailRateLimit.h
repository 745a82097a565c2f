#pragma once

#include "cloud/CloudError.h"

#include <QDateTime>

// At most a set number of e-mails per team in any hour. The outbox counts the team's e-mails
// queued since windowStart(now) and asks before it queues more.
struct MailRateLimit {
    int perTeamPerHour = 20;

    // The start of the hour that counts for a message queued at `now`.
    static QDateTime windowStart(const QDateTime& now) { return now.addSecs(-3600); }

    // Whether `adding` more messages may join the `queuedInWindow` already counted. A limit below
    // 1 refuses everything.
    bool allows(qint64 queuedInWindow, qint64 adding = 1) const
    {
        return adding >= 0 && queuedInWindow >= 0 && queuedInWindow + adding <= perTeamPerHour;
    }

    // The refusal the outbox throws above the limit: a database error the clients show as the
    // failure of the write (the invitation screen shows its own failure text).
    static cloud::CloudError refusal(int perTeamPerHour);
};

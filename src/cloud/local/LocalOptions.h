#pragma once

#include "cloud/local/AccessRules.h"
#include "cloud/local/PasswordHasher.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace cloud::local {

struct LocalOptions {
    // Always interactive in the app; tests lower it so that sign-ups take milliseconds.
    PasswordHasher::Cost passwordCost = PasswordHasher::Cost::interactive;
    // The time used for the sign-in lock-out and for callable functions; null = the system clock.
    std::function<QDateTime()> clock;
    // Which kept session this client restores at start-up (two clients on one file use two).
    QString sessionSlot = QStringLiteral("default");
    // Other clients' writes to the same file are noticed through file-change notifications; this
    // long after one, the file is looked at once more (a commit may still have been in flight).
    int externalChangeRecheckMs = 25;
    // Where stored files go; empty = "files" next to the database (a temporary folder in memory).
    QString filesDirectory;
    // The app's access rules; only tests of the document model itself open everything up.
    AccessRules::Mode accessMode = AccessRules::Mode::app;
};

} // namespace cloud::local

#pragma once

#include "cloud/local/AccessRules.h"
#include "cloud/local/PasswordHasher.h"
#include "server/http/ServerLimits.h"
#include "server/mail/EmailVerifications.h"
#include "server/mail/MailRateLimit.h"
#include "server/mail/SmtpRelaySettings.h"
#include "server/store/DatabaseWait.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace server {

// Everything an operator chooses, from the command line or the environment (the command line
// wins). Each option is a row of ServerOption::all(), whose defaults are the ones here.
struct ServerSettings {
    enum class Storage { postgres, sqlite };

    Storage storage = Storage::postgres;
    QString databaseUrl; // postgres
    QString sqlitePath; // sqlite: a file, or ":memory:"
    QString filesDirectory; // sqlite: where uploaded files go
    QString listenAddress = QStringLiteral("127.0.0.1");
    quint16 port = 8480;
    bool behindProxy = false;
    int networkThreads = 2;
    // Each waits on the database most of its time: one per processor core, 4 to 16.
    int backendThreads = std::clamp(int(std::thread::hardware_concurrency()), 4, 16);
    ServerLimits limits;
    // Where people reach the server (links in e-mails): "https://quibly.example.com".
    QString publicUrl;
    // The relay mail goes out through; absent: the server sends no mail (PostgreSQL only).
    std::optional<SmtpRelaySettings> mailRelay;
    // The hourly limits of every mail the server sends (MailRateLimit).
    int mailPerTeamPerHour = MailRateLimit {}.perTeamPerHour;
    int mailPerAccountPerHour = MailRateLimit {}.perAccountPerHour;
    int mailPerRecipientPerHour = MailRateLimit {}.perRecipientPerHour;
    DatabaseWait databaseWait;
    // How long a draining instance (SIGTERM) waits for the requests in flight.
    std::chrono::seconds drainTimeout { 10 };
    // How long an instance holds a mail it is sending before another may send it again.
    std::chrono::seconds mailLease { 300 };
    // How often one account may be mailed an address verification link.
    VerificationMailLimit verificationMailLimit;
    // How long an account made on a server that sends mail may hold its address unconfirmed;
    // after that a sign-up of the same address replaces it.
    std::chrono::seconds unverifiedAccountLifetime { 7 * 24 * 3600 };
    cloud::local::PasswordHasher::Cost passwordCost = cloud::local::PasswordHasher::Cost::interactive;
    // The relay's values as given ("smtp-host", ...), read into mailRelay by parse once all are in
    // and then cleared.
    QHash<QString, QString> relayValues;
    // Not a command-line setting: the open mode is only for tests of the document model.
    cloud::local::AccessRules::Mode accessMode = cloud::local::AccessRules::Mode::app;

    MailRateLimit mailLimits() const { return { mailPerTeamPerHour, mailPerAccountPerHour, mailPerRecipientPerHour }; }

    // Throws std::invalid_argument with a message for the operator.
    static ServerSettings parse(const QStringList& arguments, const QProcessEnvironment& environment);
    // What --help prints: every option with its variable and default, and the commands.
    static QString usage();
};

} // namespace server

#include "server/http/ServerSettings.h"

#include "common/LoopbackHost.h"

#include <QHash>
#include <QHostAddress>
#include <QUrl>

#include <stdexcept>

namespace server {

namespace {

// How an option is given on the command line.
enum class Form {
    value, // --name value, or --name=value
    flag, // --name alone means on
    environmentOnly, // no option at all: only the variable
};

struct Option {
    const char* name; // command line: --name value
    const char* environment; // or this variable
    const char* help;
    Form form = Form::value;
};

const Option options[] = {
    { "database-url", "QUIBLY_DATABASE_URL", "PostgreSQL connection URL (postgresql://user@host/db)" },
    { "database-wait", "QUIBLY_DATABASE_WAIT",
        "seconds to keep trying an unreachable database at start (default 60; 0 = try once)" },
    { "sqlite", "QUIBLY_SERVER_SQLITE", "developer store: an SQLite file (or :memory:) instead of PostgreSQL" },
    { "files", "QUIBLY_SERVER_FILES",
        "developer store: the folder of uploaded files (default: next to the SQLite file)" },
    { "listen", "QUIBLY_SERVER_LISTEN", "listen address (default 127.0.0.1)" },
    { "port", "QUIBLY_SERVER_PORT", "listen port (default 8480; 0 = any free port)" },
    { "behind-proxy", "QUIBLY_SERVER_BEHIND_PROXY",
        "TLS ends in a reverse proxy: allows a non-loopback address "
        "and takes client addresses from X-Forwarded-For",
        Form::flag },
    { "network-threads", "QUIBLY_SERVER_NETWORK_THREADS", "threads serving sockets (default 2)" },
    { "backend-threads", "QUIBLY_SERVER_BACKEND_THREADS",
        "threads with a database connection each (default: processor cores, 4 to 16)" },
    { "max-body-bytes", "QUIBLY_SERVER_MAX_BODY_BYTES", "largest JSON request (default 1048576)" },
    { "max-file-bytes", "QUIBLY_SERVER_MAX_FILE_BYTES", "largest uploaded file (default 1048576)" },
    { "max-document-bytes", "QUIBLY_SERVER_MAX_DOCUMENT_BYTES", "largest stored document (default 1048576)" },
    { "max-batch-bytes", "QUIBLY_SERVER_MAX_BATCH_BYTES",
        "stored size of all documents one batch writes (default 16777216)" },
    { "max-document-fields", "QUIBLY_SERVER_MAX_DOCUMENT_FIELDS",
        "fields and array elements of one document, at every depth (default 20000)" },
    { "max-document-depth", "QUIBLY_SERVER_MAX_DOCUMENT_DEPTH", "maps and arrays nested in one document (default 16)" },
    { "lock-timeout-ms", "QUIBLY_SERVER_LOCK_TIMEOUT_MS", "longest wait of a write for a row lock (default 2000)" },
    { "statement-timeout-ms", "QUIBLY_SERVER_STATEMENT_TIMEOUT_MS",
        "longest database statement, and batch, of a write (default 10000)" },
    { "requests-per-second", "QUIBLY_SERVER_REQUESTS_PER_SECOND",
        "per account (per address without a session), on average (default 20)" },
    { "request-burst", "QUIBLY_SERVER_REQUEST_BURST",
        "per account (per address without a session), at once (default 100)" },
    { "feedbacks-per-account-per-day", "QUIBLY_SERVER_FEEDBACKS_PER_ACCOUNT_PER_DAY",
        "feedback documents one account may send in 24 hours (default 50)" },
    { "max-account-bytes", "QUIBLY_SERVER_MAX_ACCOUNT_BYTES",
        "stored bytes all feedback documents of one account may hold (default 16777216)" },
    { "max-sessions-per-account", "QUIBLY_SERVER_MAX_SESSIONS_PER_ACCOUNT",
        "sessions one account keeps; a new sign-in ends the oldest beyond it (default 10)" },
    { "max-requests-in-flight-per-account", "QUIBLY_SERVER_MAX_REQUESTS_IN_FLIGHT_PER_ACCOUNT",
        "requests of one account (per address without a session) on the backend threads at once; "
        "more wait their turn (default: a quarter of the backend threads, at least 1)" },
    { "max-sockets-per-client", "QUIBLY_SERVER_MAX_SOCKETS_PER_CLIENT",
        "listener connections per account, over all its sign-ins (default 8)" },
    { "max-subscriptions-per-account", "QUIBLY_SERVER_MAX_SUBSCRIPTIONS_PER_ACCOUNT",
        "listener subscriptions per account, over all its connections (default 200)" },
    { "max-connections", "QUIBLY_SERVER_MAX_CONNECTIONS",
        "open connections in all (default 10000; fewer when the open-file limit is lower)" },
    { "max-connections-per-address", "QUIBLY_SERVER_MAX_CONNECTIONS_PER_ADDRESS",
        "open connections from one address (default 200; not applied with --behind-proxy)" },
    { "header-timeout", "QUIBLY_SERVER_HEADER_TIMEOUT", "seconds a request's header may take to arrive (default 10)" },
    { "body-timeout", "QUIBLY_SERVER_BODY_TIMEOUT", "seconds a request's body may take to arrive (default 60)" },
    { "idle-timeout", "QUIBLY_SERVER_IDLE_TIMEOUT", "seconds before a quiet connection is closed (default 60)" },
    { "sign-ins-per-minute", "QUIBLY_SERVER_SIGN_INS_PER_MINUTE",
        "sign-ins and sign-ups per client address (default 10)" },
    { "sign-ups-per-day", "QUIBLY_SERVER_SIGN_UPS_PER_DAY", "new accounts per client address per day (default 20)" },
    { "reset-requests-per-hour", "QUIBLY_SERVER_RESET_REQUESTS_PER_HOUR",
        "password reset requests per client address (default 10)" },
    { "resets-per-account-per-hour", "QUIBLY_SERVER_RESETS_PER_ACCOUNT_PER_HOUR",
        "password reset mails one account gets (default 3)" },
    { "hash-slots", "QUIBLY_SERVER_HASH_SLOTS", "password hashes computed at once, 64 MiB each (default 4)" },
    { "hash-queue", "QUIBLY_SERVER_HASH_QUEUE",
        "password hashes that may wait for a slot; more are answered 429 (default 32)" },
    { "password-cost", "QUIBLY_SERVER_PASSWORD_COST", "interactive (default) or minimal (tests only)" },
    { "public-url", "QUIBLY_SERVER_PUBLIC_URL",
        "where people reach the server, for links in e-mails (https://...; http only on this machine)" },
    { "mail-per-team-per-hour", "QUIBLY_SERVER_MAIL_PER_TEAM_PER_HOUR",
        "e-mails about one team per hour, whoever caused them (default 20)" },
    { "mail-per-account-per-hour", "QUIBLY_SERVER_MAIL_PER_ACCOUNT_PER_HOUR",
        "e-mails one account may cause per hour (default 20)" },
    { "mail-per-recipient-per-hour", "QUIBLY_SERVER_MAIL_PER_RECIPIENT_PER_HOUR",
        "e-mails of one kind (invitation, confirmation, reset, notice) to one mailbox per hour (default 5)" },
    { "verification-mail-interval", "QUIBLY_SERVER_VERIFICATION_MAIL_INTERVAL",
        "seconds before an account may be mailed another address verification link (default 300)" },
    { "verification-mails-per-hour", "QUIBLY_SERVER_VERIFICATION_MAILS_PER_HOUR",
        "address verification links one account may be mailed per hour (default 4)" },
    { "unverified-account-days", "QUIBLY_SERVER_UNVERIFIED_ACCOUNT_DAYS",
        "days an account may keep an unconfirmed address before a new sign-up of it replaces the account "
        "(default 7)" },
    { "mail-lease", "QUIBLY_SERVER_MAIL_LEASE",
        "seconds a mail being sent is held before another instance may send it again (default 300)" },
    // The relay: read by SmtpRelaySettings under these names.
    { "smtp-host", "QUIBLY_SMTP_HOST", "SMTP relay for outgoing mail; without it no mail is sent" },
    { "smtp-port", "QUIBLY_SMTP_PORT", "relay port (default 25, 587 or 465 by security)" },
    { "smtp-security", "QUIBLY_SMTP_SECURITY", "starttls (default), tls, or none (loopback relay only)" },
    { "smtp-user", "QUIBLY_SMTP_USER", "relay user (empty: no authentication)" },
    // A command line is visible to every user of the machine.
    { "smtp-password", "QUIBLY_SMTP_PASSWORD", "relay password (no option: the variable or --smtp-password-file)",
        Form::environmentOnly },
    { "smtp-password-file", "QUIBLY_SMTP_PASSWORD_FILE",
        "file with the relay password, readable only by the server "
        "(or QUIBLY_SMTP_PASSWORD)" },
    { "smtp-sender", "QUIBLY_SMTP_SENDER", "the From address of every message" },
};

[[noreturn]] void fail(const QString& message)
{
    throw std::invalid_argument(message.toStdString());
}

qint64 number(const QString& name, const QString& text, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
        fail(QStringLiteral("--%1 must be a number from %2 to %3.").arg(name).arg(min).arg(max));
    return value;
}

double rate(const QString& name, const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value > 0))
        fail(QStringLiteral("--%1 must be a positive number.").arg(name));
    return value;
}

void apply(ServerSettings& settings, QHash<QString, QString>& smtp, const QString& name, const QString& value)
{
    if (name.startsWith(QLatin1String("smtp-"))) {
        smtp.insert(name, value);
        return;
    }
    constexpr qint64 maxBytes = 64 * 1024 * 1024;
    if (name == QLatin1String("database-url"))
        settings.databaseUrl = value;
    else if (name == QLatin1String("sqlite"))
        settings.sqlitePath = value;
    else if (name == QLatin1String("files"))
        settings.filesDirectory = value;
    else if (name == QLatin1String("listen"))
        settings.listenAddress = value;
    else if (name == QLatin1String("port"))
        settings.port = quint16(number(name, value, 0, 65535));
    else if (name == QLatin1String("behind-proxy"))
        settings.behindProxy
            = value != QLatin1String("0") && value.compare(QLatin1String("false"), Qt::CaseInsensitive);
    else if (name == QLatin1String("network-threads"))
        settings.networkThreads = int(number(name, value, 1, 64));
    else if (name == QLatin1String("backend-threads"))
        settings.backendThreads = int(number(name, value, 1, 256));
    else if (name == QLatin1String("max-body-bytes"))
        settings.limits.maxBodyBytes = std::size_t(number(name, value, 1024, maxBytes));
    else if (name == QLatin1String("max-file-bytes"))
        settings.limits.maxFileBytes = std::size_t(number(name, value, 1024, maxBytes));
    else if (name == QLatin1String("max-document-bytes"))
        settings.limits.maxDocumentBytes = std::size_t(number(name, value, 1024, maxBytes));
    else if (name == QLatin1String("max-batch-bytes"))
        settings.limits.maxBatchBytes = std::size_t(number(name, value, 1024, 1024 * maxBytes));
    else if (name == QLatin1String("max-document-fields"))
        settings.limits.maxDocumentFields = number(name, value, 1, 10000000);
    else if (name == QLatin1String("max-document-depth"))
        settings.limits.maxDocumentDepth = int(number(name, value, 1, 1000));
    else if (name == QLatin1String("lock-timeout-ms"))
        settings.limits.lockTimeout = std::chrono::milliseconds(number(name, value, 10, 600000));
    else if (name == QLatin1String("statement-timeout-ms"))
        settings.limits.statementTimeout = std::chrono::milliseconds(number(name, value, 100, 3600000));
    else if (name == QLatin1String("requests-per-second"))
        settings.limits.requestsPerSecond = rate(name, value);
    else if (name == QLatin1String("request-burst"))
        settings.limits.requestBurst = rate(name, value);
    else if (name == QLatin1String("feedbacks-per-account-per-day"))
        settings.limits.feedbacksPerAccountPerDay = int(number(name, value, 1, 1000000));
    else if (name == QLatin1String("max-account-bytes"))
        settings.limits.maxAccountBytes = std::size_t(number(name, value, 1024, 1024 * maxBytes));
    else if (name == QLatin1String("max-sessions-per-account"))
        settings.limits.maxSessionsPerAccount = int(number(name, value, 1, 10000));
    else if (name == QLatin1String("max-requests-in-flight-per-account"))
        settings.limits.maxRequestsInFlightPerAccount = int(number(name, value, 1, 256));
    else if (name == QLatin1String("max-sockets-per-client"))
        settings.limits.maxSocketsPerClient = int(number(name, value, 1, 10000));
    else if (name == QLatin1String("max-subscriptions-per-account"))
        settings.limits.maxSubscriptionsPerAccount = int(number(name, value, 1, 100000));
    else if (name == QLatin1String("max-connections"))
        settings.limits.maxConnections = int(number(name, value, 1, 1000000));
    else if (name == QLatin1String("max-connections-per-address"))
        settings.limits.maxConnectionsPerAddress = int(number(name, value, 1, 1000000));
    else if (name == QLatin1String("header-timeout"))
        settings.limits.headerTimeout = std::chrono::seconds(number(name, value, 1, 600));
    else if (name == QLatin1String("body-timeout"))
        settings.limits.bodyTimeout = std::chrono::seconds(number(name, value, 1, 3600));
    else if (name == QLatin1String("idle-timeout"))
        settings.limits.idleTimeout = std::chrono::seconds(number(name, value, 5, 3600));
    else if (name == QLatin1String("database-wait"))
        settings.databaseWait.budget = std::chrono::seconds(number(name, value, 0, 3600));
    else if (name == QLatin1String("sign-ins-per-minute"))
        settings.limits.signInsPerMinute = int(number(name, value, 1, 1000000));
    else if (name == QLatin1String("sign-ups-per-day"))
        settings.limits.signUpsPerDay = int(number(name, value, 1, 1000000));
    else if (name == QLatin1String("reset-requests-per-hour"))
        settings.limits.resetRequestsPerHour = int(number(name, value, 1, 1000000));
    else if (name == QLatin1String("resets-per-account-per-hour"))
        settings.limits.resetsPerAccountPerHour = int(number(name, value, 1, 1000));
    else if (name == QLatin1String("hash-slots"))
        settings.limits.hashSlots = int(number(name, value, 1, 256));
    else if (name == QLatin1String("hash-queue"))
        settings.limits.hashQueue = int(number(name, value, 0, 100000));
    else if (name == QLatin1String("public-url"))
        settings.publicUrl = value;
    else if (name == QLatin1String("mail-per-team-per-hour"))
        settings.mailPerTeamPerHour = int(number(name, value, 0, 1000000));
    else if (name == QLatin1String("mail-per-account-per-hour"))
        settings.mailPerAccountPerHour = int(number(name, value, 0, 1000000));
    else if (name == QLatin1String("mail-per-recipient-per-hour"))
        settings.mailPerRecipientPerHour = int(number(name, value, 0, 1000000));
    else if (name == QLatin1String("mail-lease"))
        settings.mailLease = std::chrono::seconds(number(name, value, 1, 24 * 3600));
    else if (name == QLatin1String("verification-mail-interval"))
        settings.verificationMailLimit.minInterval = std::chrono::seconds(number(name, value, 0, 24 * 3600));
    else if (name == QLatin1String("verification-mails-per-hour"))
        settings.verificationMailLimit.perHour = int(number(name, value, 1, 1000));
    else if (name == QLatin1String("unverified-account-days"))
        settings.unverifiedAccountLifetime = std::chrono::seconds(number(name, value, 1, 3650) * 24 * 3600);
    else if (name == QLatin1String("password-cost")) {
        if (value == QLatin1String("minimal"))
            settings.passwordCost = cloud::local::PasswordHasher::Cost::minimal;
        else if (value == QLatin1String("interactive"))
            settings.passwordCost = cloud::local::PasswordHasher::Cost::interactive;
        else
            fail(QStringLiteral("--password-cost is interactive or minimal."));
    }
}

const Option* find(const QString& name)
{
    for (const Option& option : options) {
        if (name == QLatin1String(option.name) && option.form != Form::environmentOnly)
            return &option;
    }
    return nullptr;
}

} // namespace

ServerSettings ServerSettings::parse(const QStringList& arguments, const QProcessEnvironment& environment)
{
    ServerSettings settings;
    QHash<QString, QString> smtp;
    for (const Option& option : options) {
        const QString value = environment.value(QString::fromLatin1(option.environment));
        if (!value.isEmpty())
            apply(settings, smtp, QString::fromLatin1(option.name), value);
    }
    for (int i = 1; i < arguments.size(); ++i) {
        QString name = arguments[i];
        if (!name.startsWith(QLatin1String("--")))
            fail(QStringLiteral("Unexpected argument \"%1\".").arg(name));
        name = name.mid(2);
        QString value;
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        const Option* option = find(name);
        if (!option)
            fail(QStringLiteral("Unknown option --%1.").arg(name));
        if (option->form == Form::flag && equals < 0)
            value = QStringLiteral("1");
        else if (equals < 0) {
            if (++i >= arguments.size())
                fail(QStringLiteral("--%1 needs a value.").arg(name));
            value = arguments[i];
        }
        apply(settings, smtp, name, value);
    }

    if (!settings.sqlitePath.isEmpty())
        settings.storage = Storage::sqlite;
    else if (settings.databaseUrl.isEmpty())
        fail(QStringLiteral("No database: set --database-url (or QUIBLY_DATABASE_URL)."));
    const QHostAddress address(settings.listenAddress);
    if (address.isNull())
        fail(QStringLiteral("--listen must be an IP address."));
    // Sessions and passwords travel in these requests: plain HTTP only where nobody else listens.
    if (!isLoopbackHost(settings.listenAddress) && !settings.behindProxy)
        fail(QStringLiteral("Plain HTTP is served only on a loopback address. Put the server behind a TLS reverse "
                            "proxy and pass --behind-proxy to listen on %1.")
                 .arg(settings.listenAddress));

    if (!smtp.value(QStringLiteral("smtp-host")).isEmpty()) {
        if (settings.storage != Storage::postgres)
            fail(QStringLiteral("Mail is sent only by a server on PostgreSQL: --smtp-host needs --database-url."));
        const QUrl url(settings.publicUrl);
        // The links carry one-time tokens: never over plain HTTP to another machine.
        if (settings.publicUrl.isEmpty() || !isSecureOrLoopback(url))
            fail(QStringLiteral("--smtp-host needs --public-url (https://..., http only on this machine): the links "
                                "in e-mails point there."));
        while (settings.publicUrl.endsWith(QLatin1Char('/')))
            settings.publicUrl.chop(1);
        settings.mailRelay = SmtpRelaySettings::fromValues([&](const QString& name) { return smtp.value(name); });
    }
    return settings;
}

QString ServerSettings::usage()
{
    QString text = QStringLiteral("Usage: quibly-server [options]\n");
    for (const Option& option : options) {
        const QString help = QString::fromLatin1(option.help);
        const QString variable = QString::fromLatin1(option.environment);
        if (option.form == Form::environmentOnly)
            text += QStringLiteral("  %1  %2\n").arg(variable, help);
        else
            text += QStringLiteral("  --%1%2  %3 [%4]\n")
                        .arg(QString::fromLatin1(option.name),
                            option.form == Form::flag ? QString() : QStringLiteral(" VALUE"), help, variable);
    }
    return text;
}

} // namespace server

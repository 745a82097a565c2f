#include "server/http/ServerOption.h"

#include "server/http/ServerSettings.h"

#include <stdexcept>
#include <type_traits>

namespace server {

namespace {

using Value = ServerOption::Value;
using Form = ServerOption::Form;

[[noreturn]] void fail(const QString& message)
{
    throw std::invalid_argument(message.toStdString());
}

qint64 number(const QString& text, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
        fail(QStringLiteral("must be a number from %1 to %2.").arg(min).arg(max));
    return value;
}

// Where a value goes: a field of the settings, of their limits, or deeper.
template <typename T> auto setting(T ServerSettings::*member)
{
    return [member](ServerSettings& settings) -> T& { return settings.*member; };
}

template <typename T> auto limit(T ServerLimits::*member)
{
    return [member](ServerSettings& settings) -> T& { return settings.limits.*member; };
}

// The default is what a ServerSettings starts with: the row never repeats it.
template <typename Field> auto defaultOf(Field field)
{
    return [field] {
        ServerSettings defaults;
        return field(defaults);
    };
}

template <typename Field> Value integer(Field field, qint64 min, qint64 max)
{
    return { [=](ServerSettings& settings, const QString& text) {
                auto& target = field(settings);
                target = std::remove_reference_t<decltype(target)>(number(text, min, max));
            },
        [=] { return QString::number(defaultOf(field)()); } };
}

template <typename Unit, typename Field> Value duration(Field field, qint64 min, qint64 max)
{
    return { [=](ServerSettings& settings, const QString& text) { field(settings) = Unit(number(text, min, max)); },
        [=] { return QString::number(std::chrono::duration_cast<Unit>(defaultOf(field)()).count()); } };
}

template <typename Field> Value seconds(Field field, qint64 min, qint64 max)
{
    return duration<std::chrono::seconds>(field, min, max);
}

template <typename Field> Value milliseconds(Field field, qint64 min, qint64 max)
{
    return duration<std::chrono::milliseconds>(field, min, max);
}

template <typename Field> Value positive(Field field)
{
    return { [=](ServerSettings& settings, const QString& text) {
                bool ok = false;
                const double value = text.toDouble(&ok);
                if (!ok || !(value > 0))
                    fail(QStringLiteral("must be a positive number."));
                field(settings) = value;
            },
        [=] { return QString::number(defaultOf(field)()); } };
}

template <typename Field> Value text(Field field)
{
    return { [=](ServerSettings& settings, const QString& value) { field(settings) = value; },
        [=] {
            const QString value = defaultOf(field)();
            return value.isEmpty() ? QStringLiteral("none") : value;
        } };
}

template <typename Field> Value flag(Field field)
{
    return { [=](ServerSettings& settings, const QString& value) {
                field(settings)
                    = value != QLatin1String("0") && value.compare(QLatin1String("false"), Qt::CaseInsensitive);
            },
        [=] { return defaultOf(field)() ? QStringLiteral("on") : QStringLiteral("off"); } };
}

// The relay's values are read together, by SmtpRelaySettings, once all are in.
Value relay(const char* name, const char* shown)
{
    return { [name](ServerSettings& settings, const QString& value) {
                settings.relayValues.insert(QString::fromLatin1(name), value);
            },
        [shown] { return QString::fromLatin1(shown); } };
}

Value passwordCost()
{
    using Cost = cloud::local::PasswordHasher::Cost;
    return { [](ServerSettings& settings, const QString& value) {
                if (value == QLatin1String("minimal"))
                    settings.passwordCost = Cost::minimal;
                else if (value == QLatin1String("interactive"))
                    settings.passwordCost = Cost::interactive;
                else
                    fail(QStringLiteral("is interactive or minimal."));
            },
        [] {
            return ServerSettings {}.passwordCost == Cost::minimal ? QStringLiteral("minimal")
                                                                   : QStringLiteral("interactive");
        } };
}

constexpr qint64 maxBytes = 64 * 1024 * 1024;

const ServerOption options[] = {
    { "database-url", "QUIBLY_DATABASE_URL",
        "PostgreSQL connection URL (postgresql://user:password@host/db; characters such as @ : / % in the "
        "password percent-encoded)",
        text(setting(&ServerSettings::databaseUrl)).shownAs("required") },
    { "database-wait", "QUIBLY_DATABASE_WAIT", "seconds to keep trying an unreachable database at start (0 = try once)",
        seconds(
            [](ServerSettings& s) -> auto& { return s.databaseWait.budget; }, 0, 3600) },
    { "sqlite", "QUIBLY_SERVER_SQLITE", "developer store: an SQLite file (or :memory:) instead of PostgreSQL",
        text(setting(&ServerSettings::sqlitePath)) },
    { "files", "QUIBLY_SERVER_FILES", "developer store: the folder of uploaded files",
        text(setting(&ServerSettings::filesDirectory)).shownAs("next to the SQLite file") },
    { "listen", "QUIBLY_SERVER_LISTEN", "listen address", text(setting(&ServerSettings::listenAddress)) },
    { "port", "QUIBLY_SERVER_PORT", "listen port (0 = any free port)",
        integer(setting(&ServerSettings::port), 0, 65535) },
    { "behind-proxy", "QUIBLY_SERVER_BEHIND_PROXY",
        "TLS ends in a reverse proxy: allows a non-loopback address and takes client addresses from "
        "X-Forwarded-For",
        flag(setting(&ServerSettings::behindProxy)), Form::flag },
    { "network-threads", "QUIBLY_SERVER_NETWORK_THREADS", "threads serving sockets",
        integer(setting(&ServerSettings::networkThreads), 1, 64) },
    { "backend-threads", "QUIBLY_SERVER_BACKEND_THREADS", "threads with a database connection each",
        integer(setting(&ServerSettings::backendThreads), 1, 256).shownAs("processor cores, 4 to 16") },
    { "max-body-bytes", "QUIBLY_SERVER_MAX_BODY_BYTES", "largest JSON request",
        integer(limit(&ServerLimits::maxBodyBytes), 1024, maxBytes) },
    { "max-file-bytes", "QUIBLY_SERVER_MAX_FILE_BYTES", "largest uploaded file",
        integer(limit(&ServerLimits::maxFileBytes), 1024, maxBytes) },
    { "max-document-bytes", "QUIBLY_SERVER_MAX_DOCUMENT_BYTES", "largest stored document",
        integer(limit(&ServerLimits::maxDocumentBytes), 1024, maxBytes) },
    { "max-batch-bytes", "QUIBLY_SERVER_MAX_BATCH_BYTES", "stored size of all documents one batch writes",
        integer(limit(&ServerLimits::maxBatchBytes), 1024, 1024 * maxBytes) },
    { "max-document-fields", "QUIBLY_SERVER_MAX_DOCUMENT_FIELDS",
        "fields and array elements of one document, at every depth",
        integer(limit(&ServerLimits::maxDocumentFields), 1, 10000000) },
    { "max-document-depth", "QUIBLY_SERVER_MAX_DOCUMENT_DEPTH", "maps and arrays nested in one document",
        integer(limit(&ServerLimits::maxDocumentDepth), 1, 1000) },
    { "lock-timeout-ms", "QUIBLY_SERVER_LOCK_TIMEOUT_MS", "longest wait of a write for a row lock",
        milliseconds(limit(&ServerLimits::lockTimeout), 10, 600000) },
    { "statement-timeout-ms", "QUIBLY_SERVER_STATEMENT_TIMEOUT_MS", "longest database statement, and batch, of a write",
        milliseconds(limit(&ServerLimits::statementTimeout), 100, 3600000) },
    { "requests-per-second", "QUIBLY_SERVER_REQUESTS_PER_SECOND",
        "requests per account (per address without a session), on average",
        positive(limit(&ServerLimits::requestsPerSecond)) },
    { "request-burst", "QUIBLY_SERVER_REQUEST_BURST", "requests per account (per address without a session), at once",
        positive(limit(&ServerLimits::requestBurst)) },
    { "max-requests-in-flight-per-account", "QUIBLY_SERVER_MAX_REQUESTS_IN_FLIGHT_PER_ACCOUNT",
        "one account's requests on the backend lanes at once; more wait in its own queue (32, then 429)",
        integer(limit(&ServerLimits::maxRequestsInFlightPerAccount), 1, 256)
            .shownAs("a quarter of the backend threads, at least 1") },
    { "feedbacks-per-account-per-day", "QUIBLY_SERVER_FEEDBACKS_PER_ACCOUNT_PER_DAY",
        "feedback documents one account may send in 24 hours",
        integer(limit(&ServerLimits::feedbacksPerAccountPerDay), 1, 1000000) },
    { "max-account-bytes", "QUIBLY_SERVER_MAX_ACCOUNT_BYTES",
        "stored bytes all feedback documents of one account may hold",
        integer(limit(&ServerLimits::maxAccountBytes), 1024, 1024 * maxBytes) },
    { "max-sessions-per-account", "QUIBLY_SERVER_MAX_SESSIONS_PER_ACCOUNT",
        "sessions one account keeps; a new sign-in ends the oldest beyond it",
        integer(limit(&ServerLimits::maxSessionsPerAccount), 1, 10000) },
    { "max-sockets-per-client", "QUIBLY_SERVER_MAX_SOCKETS_PER_CLIENT",
        "listener connections per account, over all its sign-ins",
        integer(limit(&ServerLimits::maxSocketsPerClient), 1, 10000) },
    { "max-subscriptions-per-account", "QUIBLY_SERVER_MAX_SUBSCRIPTIONS_PER_ACCOUNT",
        "listener subscriptions per account, over all its connections",
        integer(limit(&ServerLimits::maxSubscriptionsPerAccount), 1, 100000) },
    { "max-connections", "QUIBLY_SERVER_MAX_CONNECTIONS",
        "open connections in all (fewer when the open-file limit is lower)",
        integer(limit(&ServerLimits::maxConnections), 1, 1000000) },
    { "max-connections-per-address", "QUIBLY_SERVER_MAX_CONNECTIONS_PER_ADDRESS",
        "open connections from one address (not applied with --behind-proxy)",
        integer(limit(&ServerLimits::maxConnectionsPerAddress), 1, 1000000) },
    { "header-timeout", "QUIBLY_SERVER_HEADER_TIMEOUT", "seconds a request's header may take to arrive",
        seconds(limit(&ServerLimits::headerTimeout), 1, 600) },
    { "body-timeout", "QUIBLY_SERVER_BODY_TIMEOUT", "seconds a request's body may take to arrive",
        seconds(limit(&ServerLimits::bodyTimeout), 1, 3600) },
    { "idle-timeout", "QUIBLY_SERVER_IDLE_TIMEOUT", "seconds before a quiet connection is closed",
        seconds(limit(&ServerLimits::idleTimeout), 5, 3600) },
    { "drain-timeout", "QUIBLY_SERVER_DRAIN_TIMEOUT",
        "seconds a stopping instance (SIGTERM) waits for the requests in flight before it cuts them",
        seconds(setting(&ServerSettings::drainTimeout), 0, 600) },
    { "sign-ins-per-minute", "QUIBLY_SERVER_SIGN_INS_PER_MINUTE", "sign-ins and sign-ups per client address",
        integer(limit(&ServerLimits::signInsPerMinute), 1, 1000000) },
    { "sign-ups-per-day", "QUIBLY_SERVER_SIGN_UPS_PER_DAY", "new accounts per client address per day",
        integer(limit(&ServerLimits::signUpsPerDay), 1, 1000000) },
    { "reset-requests-per-hour", "QUIBLY_SERVER_RESET_REQUESTS_PER_HOUR", "password reset requests per client address",
        integer(limit(&ServerLimits::resetRequestsPerHour), 1, 1000000) },
    { "resets-per-account-per-hour", "QUIBLY_SERVER_RESETS_PER_ACCOUNT_PER_HOUR",
        "password reset mails one account gets", integer(limit(&ServerLimits::resetsPerAccountPerHour), 1, 1000) },
    { "hash-slots", "QUIBLY_SERVER_HASH_SLOTS", "password hashes computed at once, 64 MiB each",
        integer(limit(&ServerLimits::hashSlots), 1, 256) },
    { "hash-queue", "QUIBLY_SERVER_HASH_QUEUE", "password hashes that may wait for a slot; more are answered 429",
        integer(limit(&ServerLimits::hashQueue), 0, 100000) },
    { "password-cost", "QUIBLY_SERVER_PASSWORD_COST", "interactive, or minimal (tests only)", passwordCost() },
    { "public-url", "QUIBLY_SERVER_PUBLIC_URL",
        "where people reach the server, for links in e-mails (https://...; http only on this machine)",
        text(setting(&ServerSettings::publicUrl)).shownAs("required with a relay") },
    { "mail-per-team-per-hour", "QUIBLY_SERVER_MAIL_PER_TEAM_PER_HOUR",
        "e-mails about one team per hour, whoever caused them",
        integer(setting(&ServerSettings::mailPerTeamPerHour), 0, 1000000) },
    { "mail-per-account-per-hour", "QUIBLY_SERVER_MAIL_PER_ACCOUNT_PER_HOUR", "e-mails one account may cause per hour",
        integer(setting(&ServerSettings::mailPerAccountPerHour), 0, 1000000) },
    { "mail-per-recipient-per-hour", "QUIBLY_SERVER_MAIL_PER_RECIPIENT_PER_HOUR",
        "e-mails of one kind (invitation, confirmation, reset, notice) to one mailbox per hour",
        integer(setting(&ServerSettings::mailPerRecipientPerHour), 0, 1000000) },
    { "verification-mail-interval", "QUIBLY_SERVER_VERIFICATION_MAIL_INTERVAL",
        "seconds before an account may be mailed another address verification link",
        seconds(
            [](ServerSettings& s) -> auto& { return s.verificationMailLimit.minInterval; }, 0, 24 * 3600) },
    { "verification-mails-per-hour", "QUIBLY_SERVER_VERIFICATION_MAILS_PER_HOUR",
        "address verification links one account may be mailed per hour",
        integer(
            [](ServerSettings& s) -> auto& { return s.verificationMailLimit.perHour; }, 1, 1000) },
    { "unverified-account-days", "QUIBLY_SERVER_UNVERIFIED_ACCOUNT_DAYS",
        "days an account may keep an unconfirmed address before a new sign-up of it replaces the account",
        duration<std::chrono::days>(setting(&ServerSettings::unverifiedAccountLifetime), 1, 3650) },
    { "mail-lease", "QUIBLY_SERVER_MAIL_LEASE",
        "seconds a mail being sent is held before another instance may send it again",
        seconds(setting(&ServerSettings::mailLease), 1, 24 * 3600) },
    // The relay: read by SmtpRelaySettings under these names.
    { "smtp-host", "QUIBLY_SMTP_HOST", "SMTP relay for outgoing mail", relay("smtp-host", "none: no mail is sent") },
    { "smtp-port", "QUIBLY_SMTP_PORT", "relay port", relay("smtp-port", "587, 465 or 25 by security") },
    { "smtp-security", "QUIBLY_SMTP_SECURITY", "starttls, tls, or none (a relay on this machine only)",
        relay("smtp-security", "starttls") },
    { "smtp-user", "QUIBLY_SMTP_USER", "relay user; empty or unset: no login", relay("smtp-user", "none") },
    // A command line is visible to every user of the machine.
    { "smtp-password", "QUIBLY_SMTP_PASSWORD", "relay password (no option: the variable or --smtp-password-file)",
        relay("smtp-password", "none"), Form::environmentOnly },
    { "smtp-password-file", "QUIBLY_SMTP_PASSWORD_FILE",
        "file with the relay password, readable only by the server (or QUIBLY_SMTP_PASSWORD)",
        relay("smtp-password-file", "none") },
    { "smtp-sender", "QUIBLY_SMTP_SENDER",
        "the From of every message: an address, or a name and address (Quibly <quibly@example.com>)",
        relay("smtp-sender", "required with a relay") },
};

} // namespace

ServerOption::Value ServerOption::Value::shownAs(const char* text) const
{
    Value shown = *this;
    shown.defaultText = [text] { return QString::fromUtf8(text); };
    return shown;
}

std::span<const ServerOption> ServerOption::all()
{
    return options;
}

const ServerOption* ServerOption::find(const QString& name)
{
    for (const ServerOption& option : options) {
        if (name == QLatin1String(option.name) && option.form != Form::environmentOnly)
            return &option;
    }
    return nullptr;
}

} // namespace server

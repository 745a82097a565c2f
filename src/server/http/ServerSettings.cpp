#include "server/http/ServerSettings.h"

#include "common/LoopbackHost.h"
#include "server/http/ServerOption.h"

#include <QHostAddress>
#include <QUrl>

#include <stdexcept>
#include <utility>

namespace server {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::invalid_argument(message.toStdString());
}

void apply(ServerSettings& settings, const ServerOption& option, const QString& value)
{
    try {
        option.value.apply(settings, value);
    } catch (const std::invalid_argument& error) {
        fail(QStringLiteral("--%1 %2").arg(QString::fromLatin1(option.name), QString::fromUtf8(error.what())));
    }
}

} // namespace

ServerSettings ServerSettings::parse(const QStringList& arguments, const QProcessEnvironment& environment)
{
    ServerSettings settings;
    for (const ServerOption& option : ServerOption::all()) {
        const QString value = environment.value(QString::fromLatin1(option.environment));
        if (!value.isEmpty())
            apply(settings, option, value);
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
        const ServerOption* option = ServerOption::find(name);
        if (!option)
            fail(QStringLiteral("Unknown option --%1.").arg(name));
        if (option->form == ServerOption::Form::flag && equals < 0)
            value = QStringLiteral("1");
        else if (equals < 0) {
            if (++i >= arguments.size())
                fail(QStringLiteral("--%1 needs a value.").arg(name));
            value = arguments[i];
        }
        apply(settings, *option, value);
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

    const QHash<QString, QString> relay = std::exchange(settings.relayValues, {});
    if (!relay.value(QStringLiteral("smtp-host")).isEmpty()) {
        if (settings.storage != Storage::postgres)
            fail(QStringLiteral("Mail is sent only by a server on PostgreSQL: --smtp-host needs --database-url."));
        const QUrl url(settings.publicUrl);
        // The links carry one-time tokens: never over plain HTTP to another machine.
        if (settings.publicUrl.isEmpty() || !isSecureOrLoopback(url))
            fail(QStringLiteral("--smtp-host needs --public-url (https://..., http only on this machine): the links "
                                "in e-mails point there."));
        while (settings.publicUrl.endsWith(QLatin1Char('/')))
            settings.publicUrl.chop(1);
        settings.mailRelay = SmtpRelaySettings::fromValues([&](const QString& name) { return relay.value(name); });
    }
    return settings;
}

QString ServerSettings::usage()
{
    QString text = QStringLiteral("Usage: quibly-server [options]\n"
                                  "       quibly-server --version\n"
                                  "Options, each also a variable (the option wins):\n");
    for (const ServerOption& option : ServerOption::all()) {
        const QString help = QString::fromUtf8(option.help);
        const QString variable = QString::fromLatin1(option.environment);
        const QString shown = option.value.defaultText();
        if (option.form == ServerOption::Form::environmentOnly)
            text += QStringLiteral("  %1  %2 (default: %3)\n").arg(variable, help, shown);
        else
            text += QStringLiteral("  --%1%2  %3 [%4] (default: %5)\n")
                        .arg(QString::fromLatin1(option.name),
                            option.form == ServerOption::Form::flag ? QString() : QStringLiteral(" VALUE"), help,
                            variable, shown);
    }
    text += QStringLiteral(
        "Commands, run instead of the server (PostgreSQL):\n"
        "  --list-failed-mail  mail that failed for good: id, recipient, attempts, last answer\n"
        "  --requeue-failed-mail  give every failed mail a fresh round of attempts\n"
        "  --disable-account ADDRESS  refuse the account's sign-ins and sessions; close its listeners\n"
        "  --enable-account ADDRESS  let a disabled account sign in again\n");
    return text;
}

} // namespace server

/*
 * Builds the relay settings from named texts and stops with SmtpSettingsError at the first
 * unusable one. The order in fromValues matters: the host is known before the security is judged
 * against it, and the security before the port, whose default depends on it. url() then joins the
 * stored fields without checking them again.
 */
#include "server/mail/SmtpRelaySettings.h"

#include "common/LoopbackHost.h"
#include "common/MailAddress.h"

#include <QFile>

#include <tuple>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

SmtpRelaySettings::Security parseSecurity(const QString& text)
{
    // Case and outer spaces do not count, so " TLS " means tls. A value not given means startTls,
    // so plain SMTP has to be asked for by name.
    const QString value = text.trimmed().toLower();
    if (value.isEmpty() || value == QStringLiteral("starttls"))
        return SmtpRelaySettings::Security::startTls;
    if (value == QStringLiteral("tls"))
        return SmtpRelaySettings::Security::tls;
    if (value == QStringLiteral("none"))
        return SmtpRelaySettings::Security::none;
    throw SmtpSettingsError("smtp-security must be none, starttls or tls.");
}

int defaultPort(SmtpRelaySettings::Security security)
{
    switch (security) {
    case SmtpRelaySettings::Security::none:
        return 25;
    case SmtpRelaySettings::Security::startTls:
        return 587;
    case SmtpRelaySettings::Security::tls:
        return 465;
    }
    // Reached only by a value that is none of the enumerators; without it the function could end
    // without a result.
    return 587;
}

int parsePort(const QString& text, SmtpRelaySettings::Security security)
{
    if (text.isEmpty())
        return defaultPort(security);
    bool ok = false;
    const int port = text.toInt(&ok);
    // Text such as "25x" or a number too large for int clears `ok`; "0" and "70000" do parse, and
    // the range check refuses them.
    if (!ok || port < 1 || port > 65535)
        throw SmtpSettingsError("smtp-port must be a number from 1 to 65535.");
    return port;
}

// Opened first and checked through the open descriptor, so the file that is read is the file
// that was checked.
QString readPasswordFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SmtpSettingsError("smtp-password-file cannot be read.");
    struct stat info { };
    if (fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode))
        throw SmtpSettingsError("smtp-password-file is not a regular file.");
    // Any group or other bit is refused: 0640 & 0077 leaves 0040, while 0600 and 0400 leave 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw SmtpSettingsError("smtp-password-file may be readable by its owner only (chmod 600).");
    if (info.st_uid != geteuid())
        throw SmtpSettingsError("smtp-password-file must belong to the user the server runs as.");
    QByteArray content = file.read(4096);
    // The order takes off a Windows line end whole: "abc\r\n" loses "\n", then "\r". Spaces stay,
    // as they may belong to the password.
    if (content.endsWith('\n'))
        content.chop(1);
    if (content.endsWith('\r'))
        content.chop(1);
    return QString::fromUtf8(content);
}

// "Name <address>", "\"Name\" <address>" or "address": the display name (empty for none) and
// the address.
std::pair<QString, QString> splitSender(const QString& text)
{
    // The last "<" starts the address, so a quoted name may hold one itself. Text without the
    // closing ">" is returned whole as the address, for the caller to validate.
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
    if (!text.endsWith(QLatin1Char('>')) || open < 0)
        return { QString(), text };
    QString name = text.left(open).trimmed();
    const QString address = text.mid(open + 1, text.size() - open - 2).trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
        QString unquoted;
        for (qsizetype i = 1; i + 1 < name.size(); ++i) {
            // A backslash is dropped and the character after it taken as it is, so "A\"B" in
            // quotes becomes A"B. The bound keeps a backslash right before the closing quote from
            // pulling that quote into the name.
            if (name[i] == QLatin1Char('\\') && i + 2 < name.size())
                ++i;
            unquoted += name[i];
        }
        name = unquoted;
    }
    // Checked after unquoting, on the name as it will be used: a line break there would cut the
    // From header short.
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            throw SmtpSettingsError("smtp-sender's name holds a line break or another control character.");
    }
    return { name, address };
}

} // namespace

QString SmtpRelaySettings::url() const
{
    const QString scheme = security == Security::tls ? QStringLiteral("smtps") : QStringLiteral("smtp");
    const QString hostPart = host.contains(QLatin1Char(':')) ? QStringLiteral("[") + host + QStringLiteral("]") : host;
    return scheme + QStringLiteral("://") + hostPart + QStringLiteral(":") + QString::number(port);
}

SmtpRelaySettings SmtpRelaySettings::fromValues(const std::function<QString(const QString& name)>& lookup)
{
    SmtpRelaySettings settings;
    settings.host = lookup(QStringLiteral("smtp-host")).trimmed();
    if (settings.host.isEmpty())
        throw SmtpSettingsError("smtp-host is required.");
    // url() inserts the host unescaped, so a "/" or "@" here would change which part of the URL is
    // read as the host.
    for (const QChar c : settings.host) {
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@') || c.unicode() < 0x20)
            throw SmtpSettingsError("smtp-host is not a host name or address.");
    }
    settings.security = parseSecurity(lookup(QStringLiteral("smtp-security")));
    if (settings.security == Security::none && !isLoopbackHost(settings.host))
        throw SmtpSettingsError("smtp-security none is allowed only for a relay on this machine (loopback).");
    settings.port = parsePort(lookup(QStringLiteral("smtp-port")).trimmed(), settings.security);

    settings.user = lookup(QStringLiteral("smtp-user"));
    const QString password = lookup(QStringLiteral("smtp-password"));
    const QString passwordFile = lookup(QStringLiteral("smtp-password-file"));
    if (!password.isEmpty() && !passwordFile.isEmpty())
        throw SmtpSettingsError("Give smtp-password or smtp-password-file, not both.");
    settings.password = passwordFile.isEmpty() ? password : readPasswordFile(passwordFile);
    // Judged on the password's final value, so a user with an empty password file is refused too.
    if (settings.user.isEmpty() != settings.password.isEmpty())
        throw SmtpSettingsError("smtp-user and a password go together: give both, or neither (a relay that takes no "
                                "password needs no user either: leave QUIBLY_SMTP_USER empty).");

    std::tie(settings.senderName, settings.sender) = splitSender(lookup(QStringLiteral("smtp-sender")).trimmed());
    if (!MailAddress::isValid(settings.sender))
        throw SmtpSettingsError(
            "smtp-sender must be one valid e-mail address, or a name and one (Quibly <quibly@example.com>).");
    return settings;
}

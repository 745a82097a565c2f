// The server's settings from the command line and the environment, and the settings it
// refuses to start with.
#include "server/http/ServerSettings.h"
#include "server/http/ServerOption.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using server::ServerSettings;

namespace {

// Feeds ServerSettings::parse hand-made argument lists and environments, then checks either the
// settings that come back or that std::invalid_argument is thrown. The environments are built by
// environment() or are empty, so the process's own variables are not what gets passed in. The last
// test turns to the documentation: it holds ServerOption::all() and usage() against the README
// tables that readmeSettings() parses, which needs QUIBLY_TEST_SOURCE_DIR to point at the source
// tree. The tests share no state, so they can run in any order.
QProcessEnvironment environment(const QList<std::pair<QString, QString>>& variables)
{
    // Starts out empty, not as a copy of the system environment. A name listed twice would keep
    // its last value, because insert replaces.
    QProcessEnvironment result;
    for (const auto& [name, value] : variables)
        result.insert(name, value);
    return result;
}

TEST(ServerSettingsTest, theCommandLineWinsOverTheEnvironment)
{
    // The port comes from both sides, 9001 and 9000, so it shows which one wins. The arguments
    // also mix "--name value" with "--name=value" and include --behind-proxy, which takes no
    // value: the token after it is the next option.
    const ServerSettings settings
        = ServerSettings::parse({ "quibly-server", "--port", "9001", "--requests-per-second=5", "--behind-proxy",
                                    "--listen", "0.0.0.0", "--header-timeout=3", "--max-connections-per-address", "7" },
            environment({ { "QUIBLY_DATABASE_URL", "postgresql://db/quibly" }, { "QUIBLY_SERVER_PORT", "9000" },
                { "QUIBLY_SERVER_IDLE_TIMEOUT", "30" }, { "QUIBLY_SERVER_MAX_SUBSCRIPTIONS_PER_ACCOUNT", "9" },
                { "QUIBLY_SERVER_VERIFICATION_MAIL_INTERVAL", "60" },
                { "QUIBLY_SERVER_MAX_REQUESTS_IN_FLIGHT_PER_ACCOUNT", "3" } }));
    // No option names the storage; the database URL in the environment is what selects PostgreSQL.
    EXPECT_EQ(settings.storage, ServerSettings::Storage::postgres);
    EXPECT_EQ(settings.databaseUrl, "postgresql://db/quibly");
    EXPECT_EQ(settings.port, 9001);
    EXPECT_EQ(settings.limits.requestsPerSecond, 5.0);
    // Set by its variable alone, so an option missing from the command line still falls back to
    // the environment. The bare 30 is read as seconds.
    EXPECT_EQ(settings.limits.idleTimeout, std::chrono::seconds(30));
    EXPECT_EQ(settings.limits.headerTimeout, std::chrono::seconds(3));
    EXPECT_EQ(settings.limits.maxConnectionsPerAddress, 7);
    EXPECT_EQ(settings.limits.maxSubscriptionsPerAccount, 9);
    EXPECT_EQ(settings.limits.maxRequestsInFlightPerAccount, 3);
    EXPECT_EQ(settings.verificationMailLimit.minInterval, std::chrono::seconds(60));
    EXPECT_TRUE(settings.behindProxy);
    EXPECT_EQ(settings.listenAddress, "0.0.0.0");

    // With --sqlite an empty environment is enough, and without --listen the server stays on
    // loopback.
    const ServerSettings developer = ServerSettings::parse({ "quibly-server", "--sqlite", ":memory:" }, {});
    EXPECT_EQ(developer.storage, ServerSettings::Storage::sqlite);
    EXPECT_EQ(developer.listenAddress, "127.0.0.1");
}

TEST(ServerSettingsTest, unsafeOrIncompleteSettingsAreRefused)
{
    // Rows that test something other than the database start from this valid one; otherwise they
    // would be refused for the missing database and prove nothing about their own option.
    const QProcessEnvironment database = environment({ { "QUIBLY_DATABASE_URL", "postgresql://db/quibly" } });
    const struct {
        QStringList arguments;
        QProcessEnvironment environment;
    } cases[] = {
        { { "quibly-server" }, {} }, // no database
        { { "quibly-server", "--listen", "0.0.0.0" }, database }, // plain HTTP to the network
        { { "quibly-server", "--listen", "192.168.1.5" }, database },
        { { "quibly-server", "--listen", "localhost" }, database }, // not an address
        { { "quibly-server", "--port", "70000" }, database },
        { { "quibly-server", "--port" }, database },
        { { "quibly-server", "--max-body-bytes", "-1" }, database },
        { { "quibly-server", "--header-timeout", "0" }, database }, // every request would be cut off
        { { "quibly-server", "--max-requests-in-flight-per-account", "0" }, database }, // nothing would run
        { { "quibly-server", "--password-cost", "none" }, database },
        { { "quibly-server", "--no-such-option", "1" }, database },
        { { "quibly-server", "stray" }, database },
        { { "quibly-server" },
            environment(
                { { "QUIBLY_DATABASE_URL", "postgresql://db/quibly" }, { "QUIBLY_SERVER_LISTEN", "10.0.0.1" } }) },
        // Mail: links need the public address, the outbox needs PostgreSQL, a relay needs a sender.
        { { "quibly-server", "--smtp-host", "relay.example", "--smtp-sender", "q@example.com" }, database },
        { { "quibly-server", "--smtp-host", "relay.example", "--smtp-sender", "q@example.com", "--public-url",
              "quibly.example" },
            database },
        // The reset links carry one-time tokens: not over plain HTTP to another machine.
        { { "quibly-server", "--smtp-host", "relay.example", "--smtp-sender", "q@example.com", "--public-url",
              "http://quibly.example" },
            database },
        { { "quibly-server", "--smtp-host", "relay.example", "--smtp-sender", "q@example.com", "--public-url",
              "ftp://quibly.example" },
            database },
        { { "quibly-server", "--sqlite", ":memory:", "--smtp-host", "relay.example", "--smtp-sender", "q@example.com",
              "--public-url", "https://quibly.example" },
            {} },
        { { "quibly-server", "--smtp-host", "relay.example", "--public-url", "https://quibly.example" }, database },
        { { "quibly-server", "--smtp-password", "secret" }, database },
        { { "quibly-server", "--mail-per-team-per-hour", "-1" }, database },
        // No lease at all: every instance would take a mail that another is sending.
        { { "quibly-server", "--mail-lease", "0" }, database },
        // No verification mail at all would leave every address unconfirmable.
        { { "quibly-server", "--verification-mails-per-hour", "0" }, database },
        // No sign-up at all, or an unconfirmed account that loses its address before its link could arrive.
        { { "quibly-server", "--sign-ups-per-day", "0" }, database },
        { { "quibly-server", "--unverified-account-days", "0" }, database },
    };
    // An exception of an unrelated type fails the row too. The message prints the arguments but
    // not the environment, so the row without a database and the one with QUIBLY_SERVER_LISTEN
    // both show up as plain "quibly-server".
    for (const auto& c : cases)
        EXPECT_THROW(ServerSettings::parse(c.arguments, c.environment), std::invalid_argument)
            << c.arguments.join(' ').toStdString();
    // The counterpart of the refused --listen rows: ::1 is the loopback address, so plain HTTP
    // never leaves the machine and no --behind-proxy is needed.
    EXPECT_NO_THROW(ServerSettings::parse({ "quibly-server", "--listen", "::1" }, database));
    EXPECT_NO_THROW(ServerSettings::parse({ "quibly-server", "--smtp-host", "relay.example", "--smtp-sender",
                                              "q@example.com", "--public-url", "http://127.0.0.1:8480" },
        database));
}

TEST(ServerSettingsTest, theMailRelayComesFromTheCommandLineAndItsPasswordFromTheEnvironment)
{
    // The relay is pieced together from both sources: the host is in both and the option wins, the
    // user is only an option, and the sender and password are only variables.
    const ServerSettings settings = ServerSettings::parse(
        { "quibly-server", "--smtp-host", "relay.example", "--smtp-user", "quibly", "--public-url",
            "https://quibly.example/", "--mail-per-team-per-hour", "5", "--mail-per-recipient-per-hour", "2" },
        environment({ { "QUIBLY_DATABASE_URL", "postgresql://db/quibly" }, { "QUIBLY_SMTP_HOST", "ignored.example" },
            { "QUIBLY_SMTP_SENDER", "noreply@quibly.example" }, { "QUIBLY_SMTP_PASSWORD", "secret" },
            { "QUIBLY_SERVER_MAIL_PER_ACCOUNT_PER_HOUR", "7" }, { "QUIBLY_SERVER_SIGN_UPS_PER_DAY", "3" },
            { "QUIBLY_SERVER_UNVERIFIED_ACCOUNT_DAYS", "2" } }));
    EXPECT_EQ(settings.limits.signUpsPerDay, 3);
    // The variable counts days while the setting holds seconds: 2 days become 172800 seconds.
    EXPECT_EQ(settings.unverifiedAccountLifetime, std::chrono::seconds(2 * 24 * 3600));
    // Has to be an ASSERT: the lines below dereference mailRelay, which must not happen when it is
    // empty.
    ASSERT_TRUE(settings.mailRelay);
    EXPECT_EQ(settings.mailRelay->host, "relay.example");
    // Neither source names a port, so this is the default.
    EXPECT_EQ(settings.mailRelay->port, 587);
    EXPECT_EQ(settings.mailRelay->user, "quibly");
    EXPECT_EQ(settings.mailRelay->password, "secret");
    EXPECT_EQ(settings.mailRelay->sender, "noreply@quibly.example");
    // Given with a trailing slash and kept without it, so a path that begins with a slash can be
    // appended without doubling it.
    EXPECT_EQ(settings.publicUrl, "https://quibly.example");
    const MailRateLimit limits = settings.mailLimits();
    EXPECT_EQ(limits.perTeamPerHour, 5);
    EXPECT_EQ(limits.perAccountPerHour, 7);
    EXPECT_EQ(limits.perRecipientPerHour, 2);

    // Without an SMTP host the settings are still valid; the relay is simply absent, and callers
    // must test for that before using it.
    EXPECT_FALSE(
        ServerSettings::parse({ "quibly-server" }, environment({ { "QUIBLY_DATABASE_URL", "postgresql://db/q" } }))
            .mailRelay);
}

TEST(ServerSettingsTest, everyRelayValueHasItsVariableAndTheCommandLineWins)
{
    // Removes the folder and the password file in it when the test ends, also after a failed
    // assertion.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString passwordFile = folder.filePath("smtp-password");
    QFile file(passwordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Ends with a line break, as an editor would leave it. The password expected below is
    // "from-file", so the break must not become part of it.
    file.write("from-file\n");
    // Closing flushes the buffered text; parse opens the file by its path and could otherwise find
    // it empty.
    file.close();
    // Sets the mode explicitly, since a newly created file takes its permissions from the umask of
    // whoever runs the test.
    ASSERT_TRUE(QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner));

    const QProcessEnvironment variables = environment({ { "QUIBLY_DATABASE_URL", "postgresql://db/quibly" },
        { "QUIBLY_SERVER_PUBLIC_URL", "https://quibly.example" }, { "QUIBLY_SMTP_HOST", "relay.example.com" },
        { "QUIBLY_SMTP_PORT", "2587" }, { "QUIBLY_SMTP_SECURITY", "tls" }, { "QUIBLY_SMTP_USER", "mailer" },
        { "QUIBLY_SMTP_PASSWORD", "pw" }, { "QUIBLY_SMTP_SENDER", "noreply@quibly.example" } });
    const ServerSettings fromVariables = ServerSettings::parse({ "quibly-server" }, variables);
    ASSERT_TRUE(fromVariables.mailRelay);
    // "tls" shows up as the smtps scheme, while "starttls" further down gives smtp; the port is
    // written out in both.
    EXPECT_EQ(fromVariables.mailRelay->url(), "smtps://relay.example.com:2587");
    EXPECT_EQ(fromVariables.mailRelay->user, "mailer");
    EXPECT_EQ(fromVariables.mailRelay->password, "pw");
    EXPECT_EQ(fromVariables.mailRelay->sender, "noreply@quibly.example");

    // Plain SMTP to relay.example.com would be refused: only the command line's values count.
    QProcessEnvironment overridden = variables;
    // "none" would apply to the host from the variables. The command line replaces host and
    // security together, so parsing succeeds only if the merged values are judged, not the
    // variables by themselves.
    overridden.insert("QUIBLY_SMTP_SECURITY", "none");
    // Leaves the password file as the only source. The change is made on a copy because the checks
    // at the end still parse the full set.
    overridden.remove("QUIBLY_SMTP_PASSWORD");
    const ServerSettings fromCommandLine
        = ServerSettings::parse({ "quibly-server", "--smtp-host", "cli.example.com", "--smtp-security", "starttls",
                                    "--smtp-port", "2525", "--smtp-password-file", passwordFile },
            overridden);
    ASSERT_TRUE(fromCommandLine.mailRelay);
    EXPECT_EQ(fromCommandLine.mailRelay->url(), "smtp://cli.example.com:2525");
    EXPECT_EQ(fromCommandLine.mailRelay->password, "from-file");
    EXPECT_EQ(fromCommandLine.mailRelay->sender, "noreply@quibly.example");

    // The password has a variable but never an option, and --help says so.
    EXPECT_THROW(ServerSettings::parse({ "quibly-server", "--smtp-password", "pw" }, variables), std::invalid_argument);
    EXPECT_THROW(ServerSettings::parse({ "quibly-server", "--smtp-password=pw" }, variables), std::invalid_argument);
    const QString usage = ServerSettings::usage();
    // The space after each name matters: "--smtp-password " must be absent, while the option
    // --smtp-password-file, which begins the same way, may be listed.
    EXPECT_TRUE(usage.contains("QUIBLY_SMTP_PASSWORD ")) << usage.toStdString();
    EXPECT_FALSE(usage.contains("--smtp-password ")) << usage.toStdString();
}

// The README's tables of the server's settings, by variable: option (empty for a variable
// without one) and default, from rows "| `--name` | `VARIABLE` | default | ... |".
QMap<QString, std::pair<QString, QString>> readmeSettings()
{
    // If the file cannot be opened the result is an empty map, which the calling test reports as a
    // missing table.
    QFile file(qEnvironmentVariable("QUIBLY_TEST_SOURCE_DIR") + QStringLiteral("/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("\n## The Quibly server\n"));
    // The search for the next heading starts one character on, so the section's own heading is not
    // found again. With start at 100 and the next heading at 400, 300 characters are taken. Deeper
    // headings such as "### " do not end the section.
    const QString section = text.mid(start, text.indexOf(QStringLiteral("\n## "), start + 1) - start);
    // The second column must be a QUIBLY_ variable in backticks, which passes over the header and
    // separator rows. MultilineOption lets ^ match at every row and not just at the start of the
    // section.
    static const QRegularExpression row(
        QStringLiteral("^\\| ([^|]*) \\| `(QUIBLY_[A-Z_]+)` \\| ([^|]*) \\|"), QRegularExpression::MultilineOption);
    // Anchored at both ends: a first column holding anything but one option in backticks counts as
    // having no option and is stored as an empty string.
    static const QRegularExpression option(QStringLiteral("^`--([a-z-]+)`$"));
    QMap<QString, std::pair<QString, QString>> settings;
    for (const QRegularExpressionMatch& match : row.globalMatch(section)) {
        const QRegularExpressionMatch name = option.match(match.captured(1).trimmed());
        QString shown = match.captured(3).trimmed();
        // Defaults are formatted as code in the README, whereas defaultText() is compared as plain
        // text.
        shown.remove(QLatin1Char('`'));
        settings.insert(match.captured(2), { name.hasMatch() ? name.captured(1) : QString(), shown });
    }
    return settings;
}

TEST(ServerSettingsTest, theReadmeListsEveryOptionWithTheVariableAndDefaultOfHelp)
{
    const QMap<QString, std::pair<QString, QString>> readme = readmeSettings();
    ASSERT_FALSE(readme.isEmpty()) << "no settings table in README.md";
    const QString usage = ServerSettings::usage();
    QSet<QString> names;
    QSet<QString> variables;
    for (const server::ServerOption& option : server::ServerOption::all()) {
        const QString name = QString::fromLatin1(option.name);
        const QString variable = QString::fromLatin1(option.environment);
        // The sets grow as the loop runs, so a name or variable used by two options is caught at
        // the second one. The finished set of variables then serves the reverse check below.
        EXPECT_FALSE(names.contains(name)) << option.name;
        EXPECT_FALSE(variables.contains(variable)) << option.environment;
        names.insert(name);
        variables.insert(variable);
        EXPECT_TRUE(usage.contains(variable)) << option.environment;

        // Ends the test at the first option without a row. Reading a missing key from the const
        // map would yield empty strings and only produce misleading mismatches.
        ASSERT_TRUE(readme.contains(variable)) << "README.md has no row for " << option.environment;
        const bool hasOption = option.form != server::ServerOption::Form::environmentOnly;
        // An environment-only setting also has a name, but its README row must leave the option
        // column without one.
        EXPECT_EQ(readme[variable].first.toStdString(), hasOption ? option.name : "") << option.environment;
        EXPECT_EQ(readme[variable].second.toStdString(), option.value.defaultText().toStdString())
            << option.environment;
    }
    // The reverse direction: a row left in the README after its option was removed or renamed
    // fails here.
    for (const QString& variable : readme.keys())
        EXPECT_TRUE(variables.contains(variable))
            << "README.md lists " << variable.toStdString() << ", --help does not";
}

} // namespace

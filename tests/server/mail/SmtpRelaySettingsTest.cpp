// The relay settings from named values: what is required, the loopback rule for plain SMTP,
// and the password file that must be the server's alone.

#include "server/mail/SmtpRelaySettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

namespace {

// A name the hash lacks yields a null QString, which also counts as empty, so a case can leave a
// setting out without any further preparation.
SmtpRelaySettings settingsFrom(const QHash<QString, QString>& values)
{
    return SmtpRelaySettings::fromValues([&values](const QString& name) { return values.value(name); });
}

// The smallest set that is accepted: a host and a sender, with port, security and credentials left
// to their defaults. Each refused row below changes this set, so the change is what causes the
// refusal.
const QHash<QString, QString> base { { "smtp-host", "smtp.example.com" }, { "smtp-sender", "noreply@quibly.example" } };

// Takes the hash by value, so the shared base stays as it is. insert replaces the value of an
// existing key, which lets a case override the host; nested calls apply the inner change first.
QHash<QString, QString> with(QHash<QString, QString> values, const QString& name, const QString& value)
{
    values.insert(name, value);
    return values;
}

} // namespace

TEST(SmtpRelaySettings, ValuesGiveTheRelayOrAClearRefusal)
{
    struct Case {
        const char* name;
        QHash<QString, QString> values;
        QString url; // empty: refused
    };
    // Without an own port the security decides it: 587 for STARTTLS, 465 for TLS, 25 for none.
    // Only TLS from the first byte gives the smtps scheme; STARTTLS keeps smtp, and its name is
    // accepted in capitals too. An IPv6 host needs brackets in the URL, or its colons would run
    // into the port. 65536 is one more than the largest port.
    const QList<Case> cases = {
        { "defaults to STARTTLS on 587", base, "smtp://smtp.example.com:587" },
        { "TLS on 465", with(base, "smtp-security", "tls"), "smtps://smtp.example.com:465" },
        { "own port", with(with(base, "smtp-security", "STARTTLS"), "smtp-port", "2525"),
            "smtp://smtp.example.com:2525" },
        { "plain to localhost", with(with(base, "smtp-host", "localhost"), "smtp-security", "none"),
            "smtp://localhost:25" },
        { "plain to 127.0.0.1", with(with(base, "smtp-host", "127.0.0.1"), "smtp-security", "none"),
            "smtp://127.0.0.1:25" },
        { "plain to ::1", with(with(base, "smtp-host", "::1"), "smtp-security", "none"), "smtp://[::1]:25" },
        { "plain to another host", with(base, "smtp-security", "none"), "" },
        { "plain to a name that starts like loopback",
            with(with(base, "smtp-host", "127.0.0.1.evil.example"), "smtp-security", "none"), "" },
        { "unknown security", with(base, "smtp-security", "ssl3"), "" },
        { "no host", with(base, "smtp-host", ""), "" },
        { "host with a path", with(base, "smtp-host", "smtp.example.com/x"), "" },
        { "port zero", with(base, "smtp-port", "0"), "" },
        { "port too large", with(base, "smtp-port", "65536"), "" },
        { "port not a number", with(base, "smtp-port", "smtp"), "" },
        { "no sender", with(base, "smtp-sender", ""), "" },
        { "two senders", with(base, "smtp-sender", "a@b.cd,c@d.ef"), "" },
        { "user without password", with(base, "smtp-user", "mailer"), "" },
        { "password without user", with(base, "smtp-password", "pw"), "" },
        { "user and password", with(with(base, "smtp-user", "mailer"), "smtp-password", "pw"),
            "smtp://smtp.example.com:587" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A refusal has to be an SmtpSettingsError thrown while the values are read, so no
        // half-valid settings object is ever returned; another exception type fails the row.
        if (test.url.isEmpty()) {
            EXPECT_THROW(settingsFrom(test.values), SmtpSettingsError);
        } else {
            EXPECT_EQ(settingsFrom(test.values).url(), test.url);
        }
    }
}

// What operators write in a settings file: a name and an address (RFC 5322 name-addr).
TEST(SmtpRelaySettings, SenderMayCarryADisplayName)
{
    // An empty name means accepted without a display name, while a null one means refused. A comma
    // inside the quotes belongs to the name, but one between the angle brackets would make two
    // addresses. The row with a line break must be refused because the text after it could
    // otherwise become a header of its own.
    const struct {
        const char* text;
        const char* name; // null: refused
        const char* address;
    } cases[] = {
        { "quibly@example.com", "", "quibly@example.com" },
        { "Quibly <quibly@example.com>", "Quibly", "quibly@example.com" },
        { "  \"Quibly, Support\" <quibly@example.com> ", "Quibly, Support", "quibly@example.com" },
        { "\"Say \\\"hi\\\"\" <quibly@example.com>", "Say \"hi\"", "quibly@example.com" },
        { "クイブリー <quibly@example.com>", "クイブリー", "quibly@example.com" },
        { "<quibly@example.com>", "", "quibly@example.com" },
        { "Quibly <a@b.cd, c@d.ef>", nullptr, nullptr },
        { "Quibly <not an address>", nullptr, nullptr },
        { "Quibly\r\nBcc: spy@evil.example <quibly@example.com>", nullptr, nullptr },
        { "Quibly quibly@example.com", nullptr, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto values = with(base, "smtp-sender", QString::fromUtf8(c.text));
        // Has to come before the comparisons below: the refused rows hold null pointers, and
        // comparing a std::string with a null char pointer is undefined.
        if (!c.name) {
            EXPECT_THROW(settingsFrom(values), SmtpSettingsError);
            continue;
        }
        const SmtpRelaySettings settings = settingsFrom(values);
        EXPECT_EQ(settings.senderName.toStdString(), c.name);
        EXPECT_EQ(settings.sender.toStdString(), c.address);
    }
}

TEST(SmtpRelaySettings, PasswordFileMustBeReadableByTheServerAlone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("smtp-password");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The newline that editors leave at the end must not become part of the password, and the ä
    // takes two bytes in UTF-8; the comparison below catches a mistake in either.
    file.write("s3cret-pässword\n");
    // Closing flushes what QFile still buffers; the settings read the file by its path and could
    // otherwise find it empty.
    file.close();
    const QHash<QString, QString> values = with(with(base, "smtp-user", "mailer"), "smtp-password-file", path);

    // Only the owner may hold rights. A single bit for the group or others is enough for a
    // refusal, even WriteGroup, which lets nobody else read the password but would let them
    // replace it.
    const QList<std::pair<QFile::Permissions, bool>> modes = {
        { QFile::ReadOwner | QFile::WriteOwner, true },
        { QFile::ReadOwner, true },
        { QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, false },
        { QFile::ReadOwner | QFile::ReadOther, false },
        { QFile::ReadOwner | QFile::WriteGroup, false },
    };
    for (const auto& [permissions, accepted] : modes) {
        SCOPED_TRACE(int(permissions));
        // Sets the whole mode rather than adding to it, so no bit of the previous row carries
        // over.
        ASSERT_TRUE(QFile::setPermissions(path, permissions));
        if (accepted) {
            EXPECT_EQ(settingsFrom(values).password, QStringLiteral("s3cret-pässword"));
        } else {
            // A plain try instead of EXPECT_THROW, because the message is examined too: it may end
            // up in a log and must not quote the file's content.
            try {
                settingsFrom(values);
                ADD_FAILURE() << "accepted";
            } catch (const SmtpSettingsError& error) {
                EXPECT_FALSE(QString::fromUtf8(error.what()).contains("s3cret"));
            }
        }
    }
    // The last row left the file writable by the group. Without this reset the next check would
    // pass because of the mode and not because the password is given twice, directly and as a
    // file.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_THROW(settingsFrom(with(values, "smtp-password", "other")), SmtpSettingsError);
    EXPECT_THROW(settingsFrom(with(values, "smtp-password-file", folder.filePath("missing"))), SmtpSettingsError);
    EXPECT_THROW(settingsFrom(with(values, "smtp-password-file", folder.path())), SmtpSettingsError);
}

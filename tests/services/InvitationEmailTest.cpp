/*
 * Checks the text of invitation mails, both as the app composes them and as the server composes
 * them again. Each mail is a nested document, which unpack() flattens into plain strings and key
 * lists for comparison. The expiry is written as local time, so a test that checks it sets the
 * process's time zone before composing. Whole mails are compared with golden files, whose
 * directory comes from the QUIBLY_TEST_SOURCE_DIR environment variable.
 */
#include "services/InvitationEmail.h"

#include "cloud/local/InvitationMail.h"
#include "common/Formatters.h"
#include "support/ScopedTimeZone.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using cloud::Value;
using cloud::ValueMap;

namespace {

// 2026-01-05 09:05 in Tokyo.
const QDateTime kExpiry(QDate(2026, 1, 5), QTime(0, 5), QTimeZone::utc());

// Reads an expected mail as raw bytes, so line endings count in the comparison. A file that can't
// be read records a failure and yields an empty string, and the test goes on to its other cases.
QString golden(const char* name)
{
    const QString path = qEnvironmentVariable("QUIBLY_TEST_SOURCE_DIR") + QStringLiteral("/tests/services/golden/")
        + QString::fromUtf8(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

struct Mail {
    QString to, subject, html, text;
    QStringList keys, messageKeys;
};

// Never fails by itself: a missing address or message leaves the matching fields empty, and the
// comparisons in the tests report it.
Mail unpack(const ValueMap& document)
{
    Mail mail;
    mail.keys = document.keys();
    if (const QString* to = cloud::valueAt(document, "to").string())
        mail.to = *to;
    const ValueMap* message = cloud::valueAt(document, "message").map();
    if (!message)
        return mail;
    mail.messageKeys = message->keys();
    const auto text = [message](const char* key) {
        const QString* s = cloud::valueAt(*message, QString::fromUtf8(key)).string();
        // The marker tells a missing or mistyped field from one that is a string but empty.
        return s ? *s : QStringLiteral("<not a string>");
    };
    mail.subject = text("subject");
    mail.html = text("html");
    mail.text = text("text");
    return mail;
}

} // namespace

TEST(InvitationEmail, MatchesTheGoldenMails)
{
    // The expiry is 0:05 UTC and becomes 9:05 in Tokyo. Without a fixed zone the bodies would
    // differ from machine to machine.
    ScopedTimeZone tokyo("Asia/Tokyo");
    struct Case {
        const char* name;
        QString team;
        std::optional<QString> inviter;
        TeamRole role;
        QString subject;
    };
    const Case cases[] = {
        { "invitation-member", "営業部", QStringLiteral("sato@example.com"), TeamRole::member,
            "【Quibly】営業部 への招待" },
        // Markup in the team name is escaped in the HTML only; the inviter without an
        // address is "メンバー", the same word as the member label.
        { "invitation-escaping", R"(R&D <b>"Core"</b> & 'Ops')", std::nullopt, TeamRole::admin,
            R"(【Quibly】R&D <b>"Core"</b> & 'Ops' への招待)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mail mail = unpack(makeInvitationMail("invitee@example.com", c.team, c.inviter, c.role, kExpiry));
        // Complete key lists, so an additional field fails as well as a missing one.
        EXPECT_EQ(mail.keys, (QStringList { "message", "timeZone", "to" }));
        EXPECT_EQ(mail.messageKeys, (QStringList { "html", "subject", "text" }));
        EXPECT_EQ(mail.to, QStringLiteral("invitee@example.com"));
        EXPECT_EQ(mail.subject, c.subject);
        EXPECT_EQ(mail.html.toStdString(), golden((std::string(c.name) + ".html").c_str()).toStdString());
        EXPECT_EQ(mail.text.toStdString(), golden((std::string(c.name) + ".txt").c_str()).toStdString());
    }
}

TEST(InvitationEmail, AddressIsKeptExactlyAndInviterOnlyInTheBodies)
{
    ScopedTimeZone tokyo("Asia/Tokyo");
    const Mail mail = unpack(
        makeInvitationMail(" Bob@Example.COM ", "T", QStringLiteral("boss@example.com"), TeamRole::member, kExpiry));
    // Neither the blanks nor the capitals are touched, since the recipient is passed on as given.
    EXPECT_EQ(mail.to, QStringLiteral(" Bob@Example.COM "));
    EXPECT_FALSE(mail.subject.contains("boss"));
    EXPECT_FALSE(mail.html.contains("Bob"));
    EXPECT_TRUE(mail.text.contains("boss@example.com さんから「T」"));
    EXPECT_FALSE(mail.text.endsWith('\n'));
    EXPECT_FALSE(mail.html.endsWith('\n'));

    // Values are inserted as they are, never read as placeholders.
    const Mail percent
        = unpack(makeInvitationMail("a@b.c", "100% %1", QStringLiteral("%2"), TeamRole::member, kExpiry));
    // With chained QString::arg() calls, the %1 inside this team name could be filled by a later
    // value.
    EXPECT_EQ(percent.subject, QStringLiteral("【Quibly】100% %1 への招待"));
    EXPECT_TRUE(percent.text.contains("%2 さんから「100% %1」"));
    EXPECT_TRUE(percent.html.contains("<strong>%2</strong> さんから「<strong>100% %1</strong>」"));
}

TEST(InvitationEmail, ExpiryIsShownInTheDevicesTimeZone)
{
    struct Case {
        const char* zone;
        const char* text;
    };
    // One instant, 0:05 UTC on 5 January: nine hours ahead gives 9:05, five hours behind gives
    // 19:05 on the day before. Month, day and hour have no leading zero, while minutes have two
    // digits.
    const Case cases[] = {
        { "Asia/Tokyo", "2026年1月5日 9:05" },
        { "America/New_York", "2026年1月4日 19:05" },
        { "UTC", "2026年1月5日 0:05" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone tz(c.zone);
        const Mail mail = unpack(makeInvitationMail("a@b.c", "T", std::nullopt, TeamRole::member, kExpiry));
        const QString expiry = QString::fromUtf8(c.text);
        EXPECT_TRUE(mail.text.contains(QStringLiteral("※ この招待は %1 まで有効です。").arg(expiry)));
        EXPECT_TRUE(mail.html.contains(QStringLiteral("※ この招待は <strong>%1</strong> まで有効です。").arg(expiry)));
    }
}

// The device's zone travels with the mail, and a server composing it again from the invitation
// writes the expiry in that zone, not its own; a zone a client made up leaves the server's.
TEST(InvitationEmail, TheServerWritesTheExpiryInTheZoneTheMailNames)
{
    ScopedTimeZone newYork("America/New_York");
    const ValueMap document = makeInvitationMail("a@b.c", "T", std::nullopt, TeamRole::member, kExpiry);
    const QString* named = cloud::valueAt(document, "timeZone").string();
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(*named, QStringLiteral("America/New_York"));

    // From here the process runs in UTC, so a mail that falls back to the server's zone shows
    // 0:05.
    ScopedTimeZone server("UTC");
    struct Case {
        Value named;
        const char* text;
    };
    // The first three rows name real zones; Buenos Aires, three hours behind UTC, also covers a
    // name of three parts. The other five are an unknown name, a path, an overlong name, a number
    // and an empty value, and each must end in the server's 0:05.
    const Case cases[] = {
        { cloud::valueAt(document, "timeZone"), "2026年1月4日 19:05" },
        { Value(QStringLiteral("Asia/Tokyo")), "2026年1月5日 9:05" },
        { Value(QStringLiteral("America/Argentina/Buenos_Aires")), "2026年1月4日 21:05" },
        { Value(QStringLiteral("Mars/Olympus_Mons")), "2026年1月5日 0:05" },
        { Value(QStringLiteral("../../etc/passwd")), "2026年1月5日 0:05" },
        { Value(QString(200, QLatin1Char('A'))), "2026年1月5日 0:05" },
        { Value(qint64(9)), "2026年1月5日 0:05" },
        { Value(), "2026年1月5日 0:05" },
    };
    for (const Case& c : cases) {
        // The zone is resolved first and then handed to the composer, so this covers both the
        // check of the name and its effect on the text.
        const std::optional<QTimeZone> zone = cloud::local::InvitationMail::namedZone(c.named);
        const Mail mail
            = unpack(cloud::local::makeInvitationMail("a@b.c", "T", std::nullopt, "メンバー", kExpiry, zone));
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(mail.text.contains(QStringLiteral("※ この招待は %1 まで有効です。").arg(QString::fromUtf8(c.text))))
            << mail.text.toStdString();
    }
}

TEST(InvitationEmail, InviterName)
{
    // An inviter without an address still gets a word to stand in the sentence.
    EXPECT_EQ(InvitationEmail::inviterName(std::nullopt), QStringLiteral("メンバー"));
    EXPECT_EQ(InvitationEmail::inviterName(QStringLiteral("a@b.c")), QStringLiteral("a@b.c"));
}

TEST(InvitationEmail, HtmlEscaping)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Text that already looks escaped is escaped again, so "&amp;" is shown to the reader as
    // typed. Replacing the ampersand after the brackets would instead turn "<" into "&amp;lt;".
    // The apostrophe has its own row because QString::toHtmlEscaped() leaves it alone.
    const Case cases[] = {
        { "", "" },
        { "plain チーム", "plain チーム" },
        { "&amp;", "&amp;amp;" },
        { R"(<script>alert("x")</script>)", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;" },
        { "it's", "it&#39;s" },
        { "%1 %2", "%1 %2" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlEscaped(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

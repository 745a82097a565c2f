/*
 * Composes an invitation as a mail document with a subject, an HTML body and a plain-text body.
 * makeInvitationMail settles the inviter's name and the expiry once and gives the same values to
 * both bodies, which share their sentences through the constants and line helpers. Values stay raw
 * until htmlBody escapes them on the way to addContent; the subject and the text body take them
 * raw. The zone is optional: namedZone turns a client's text into one, and makeInvitationMail
 * writes its id into the document.
 */
#include "cloud/local/InvitationMail.h"

#include "cloud/DocumentFields.h"
#include "common/Formatters.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace cloud::local {

namespace {

// Styles must hold no double quote, since styled() puts them in a double-quoted attribute; the
// font names have single quotes for that reason.
const QString kBodyStyle = QStringLiteral(
    "font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, sans-serif; "
    "line-height: 1.6; color: #333; max-width: 600px; margin: 0 auto; padding: 20px;");
const QString kHeaderStyle
    = QStringLiteral("background: linear-gradient(135deg, #667eea 0%, #764ba2 100%); padding: 30px; "
                     "border-radius: 10px 10px 0 0; text-align: center;");
const QString kContentStyle
    = QStringLiteral("background: #f9fafb; padding: 30px; border: 1px solid #e5e7eb; border-top: none; "
                     "border-radius: 0 0 10px 10px;");
const QString kRoleBoxStyle = QStringLiteral(
    "background: #eef2ff; border: 1px solid #c7d2fe; border-radius: 8px; padding: 15px; margin: 15px 0;");
const QString kStepsBoxStyle = QStringLiteral(
    "background: white; border: 1px solid #e5e7eb; border-radius: 8px; padding: 20px; margin: 20px 0;");

// Writes a time that carries a zone on that zone's clock, with no leading zeros except in the
// minutes: five past nine on 7 March ends in "3月7日 9:05". Other times go through the shared
// formatter.
QString expiryText(const QDateTime& expiresAt)
{
    if (expiresAt.timeSpec() != Qt::TimeZone)
        return japaneseDateTimeFormatter(expiresAt);
    static const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    return japanese.toString(expiresAt, QStringLiteral("yyyy年M月d日 H:mm"));
}

// Both bodies read the texts from here on, so a change of wording reaches the HTML and the plain
// text together.
const QString kGreeting = QStringLiteral("こんにちは！");
const QString kRolePrefix = QStringLiteral("💼 招待された役割: ");
const QString kStepsTitle = QStringLiteral("▼ 参加方法");
// addSteps walks this array, but textBody names the indexes 0 to 3: a step added here needs a line
// there too, and with fewer than four textBody would read past the end.
const QString kSteps[] = {
    QStringLiteral("Quiblyアプリを開く"),
    QStringLiteral("ログイン（またはアカウント作成）"),
    QStringLiteral("設定 → チーム タブで招待を確認"),
    QStringLiteral("「承諾」ボタンをクリック"),
};
const QString kSignature = QStringLiteral("Quibly - AIチャット返信アシスタント");
const QString kIgnoreNote = QStringLiteral("このメールに心当たりがない場合は、このメールを無視してください。");

QString invitedLine(const QString& inviter, const QString& team)
{
    return inviter + QStringLiteral(" さんから「") + team + QStringLiteral("」チームへの招待が届いています。");
}

QString validityLine(const QString& expiry)
{
    return QStringLiteral("※ この招待は ") + expiry + QStringLiteral(" まで有効です。");
}

// Markup lines, indented two spaces per level below head or body.
class HtmlLines final {
public:
    void add(int level, const QString& text) { m_lines.append(QString(level * 2, QLatin1Char(' ')) + text); }
    // The separator between blocks: a line holding only the indentation.
    void gap(int level) { add(level, QString()); }
    QString joined() const { return m_lines.join(QLatin1Char('\n')); }

private:
    QStringList m_lines;
};

// Returns the opening tag alone; the caller adds the closing one.
QString styled(const char* tag, const QString& style)
{
    // One arg() call fills both places, so the inserted style is not searched for place markers;
    // the header's style has percent signs of its own.
    return QStringLiteral("<%1 style=\"%2\">").arg(QLatin1String(tag), style);
}

void addHeader(HtmlLines& html)
{
    html.add(1, styled("div", kHeaderStyle));
    html.add(
        2, styled("h1", QStringLiteral("color: white; margin: 0; font-size: 24px;")) + QStringLiteral("Quibly</h1>"));
    html.add(2,
        styled("p", QStringLiteral("color: rgba(255,255,255,0.9); margin: 10px 0 0 0;"))
            + QStringLiteral("チーム招待のお知らせ</p>"));
    html.add(1, QStringLiteral("</div>"));
}

void addSteps(HtmlLines& html)
{
    html.add(2, styled("div", kStepsBoxStyle));
    html.add(3, styled("h3", QStringLiteral("margin-top: 0; color: #667eea;")) + kStepsTitle + QStringLiteral("</h3>"));
    html.add(3, styled("ol", QStringLiteral("margin: 0; padding-left: 20px;")));
    // With four steps last is 3: items 0 to 2 keep a margin of 8px below, the final one drops it.
    const qsizetype last = std::size(kSteps) - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const QString style = i == last ? QStringLiteral("margin-bottom: 0;") : QStringLiteral("margin-bottom: 8px;");
        html.add(4, styled("li", style) + kSteps[i] + QStringLiteral("</li>"));
    }
    html.add(3, QStringLiteral("</ol>"));
    html.add(2, QStringLiteral("</div>"));
}

// inviter, team, role and expiry are already escaped.
void addContent(
    HtmlLines& html, const QString& inviter, const QString& team, const QString& role, const QString& expiry)
{
    // Expects escaped text: escaping its result would turn the tags into visible text.
    const auto strong
        = [](const QString& text) { return QStringLiteral("<strong>") + text + QStringLiteral("</strong>"); };

    html.add(1, styled("div", kContentStyle));
    html.add(2, styled("p", QStringLiteral("margin-top: 0;")) + kGreeting + QStringLiteral("</p>"));
    html.gap(2);
    html.add(2, QStringLiteral("<p>") + invitedLine(strong(inviter), strong(team)) + QStringLiteral("</p>"));
    html.gap(2);
    html.add(2, styled("div", kRoleBoxStyle));
    html.add(3, styled("p", QStringLiteral("margin: 0; color: #4338ca;")));
    html.add(4, strong(kRolePrefix + role));
    html.add(3, QStringLiteral("</p>"));
    html.add(2, QStringLiteral("</div>"));
    html.gap(2);
    addSteps(html);
    html.gap(2);
    html.add(2, styled("p", QStringLiteral("color: #6b7280; font-size: 14px;")));
    html.add(3, validityLine(strong(expiry)));
    html.add(2, QStringLiteral("</p>"));
    html.gap(2);
    html.add(2, styled("hr", QStringLiteral("border: none; border-top: 1px solid #e5e7eb; margin: 30px 0;")));
    html.gap(2);
    html.add(2, styled("p", QStringLiteral("color: #9ca3af; font-size: 12px; margin-bottom: 0; text-align: center;")));
    html.add(3, kSignature + QStringLiteral("<br>"));
    html.add(3, kIgnoreNote);
    html.add(2, QStringLiteral("</p>"));
    html.add(1, QStringLiteral("</div>"));
}

} // namespace

namespace InvitationMail {

// Only a missing address is replaced; an empty one stays empty.
QString inviterName(const std::optional<QString>& inviterEmail)
{
    return inviterEmail.value_or(QStringLiteral("メンバー"));
}

QString subject(const QString& teamName)
{
    return QStringLiteral("【Quibly】") + teamName + QStringLiteral(" への招待");
}

// Takes raw values, since this body is plain text. The empty strings in the list become blank
// lines.
QString textBody(const QString& inviterName, const QString& teamName, const QString& role, const QDateTime& expiresAt)
{
    const QStringList lines {
        kGreeting,
        QString(),
        invitedLine(inviterName, teamName),
        QString(),
        kRolePrefix + role,
        QString(),
        kStepsTitle,
        QStringLiteral("1. ") + kSteps[0],
        QStringLiteral("2. ") + kSteps[1],
        QStringLiteral("3. ") + kSteps[2],
        QStringLiteral("4. ") + kSteps[3],
        QString(),
        validityLine(expiryText(expiresAt)),
        QString(),
        QStringLiteral("--"),
        kSignature,
        kIgnoreNote,
    };
    return lines.join(QLatin1Char('\n'));
}

// Escapes each value exactly once, here: addContent inserts what it gets, and a second pass would
// show the entities as text.
QString htmlBody(const QString& inviterName, const QString& teamName, const QString& role, const QDateTime& expiresAt)
{
    HtmlLines html;
    html.add(0, QStringLiteral("<!DOCTYPE html>"));
    html.add(0, QStringLiteral("<html lang=\"ja\">"));
    html.add(0, QStringLiteral("<head>"));
    html.add(1, QStringLiteral("<meta charset=\"UTF-8\">"));
    html.add(1, QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"));
    html.add(0, QStringLiteral("</head>"));
    html.add(0, styled("body", kBodyStyle));
    addHeader(html);
    html.gap(1);
    addContent(
        html, htmlEscaped(inviterName), htmlEscaped(teamName), htmlEscaped(role), htmlEscaped(expiryText(expiresAt)));
    html.add(0, QStringLiteral("</body>"));
    html.add(0, QStringLiteral("</html>"));
    return html.joined();
}

std::optional<QTimeZone> namedZone(const Value& name)
{
    // The text comes from a client: only the shape of an IANA id is looked up at all.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z][A-Za-z0-9_+\\-]*(/[A-Za-z0-9_+\\-]+){0,2}$"));
    const QString* text = name.string();
    // The null test comes first because the rest reads the text, and the length test keeps long
    // text from the pattern. "Asia/Tokyo" passes, as does a name of three parts; one with four
    // parts or a leading slash does not.
    if (!text || text->size() > 64 || !shape.match(*text).hasMatch())
        return std::nullopt;
    // The pattern admits ASCII only, so the Latin-1 conversion loses nothing. An id Qt does not
    // know gives an invalid zone.
    const QTimeZone zone(text->toLatin1());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

// The comparison is exact, so "Admin" counts as a member; an empty optional equals no string and
// ends there too.
QString roleLabel(const std::optional<QString>& rawRole)
{
    // An invitation without a role invites a member.
    return rawRole == QLatin1String("admin") ? QStringLiteral("管理者") : QStringLiteral("メンバー");
}

} // namespace InvitationMail

cloud::ValueMap makeInvitationMail(const QString& toEmail, const QString& teamName,
    const std::optional<QString>& inviterEmail, const QString& role, const QDateTime& expiresAt,
    const std::optional<QTimeZone>& zone)
{
    const QString inviter = InvitationMail::inviterName(inviterEmail);
    // Changes the clock shown, not the moment: 03:00 UTC becomes 12:00 in Asia/Tokyo.
    const QDateTime shown = zone ? expiresAt.toTimeZone(*zone) : expiresAt;
    const cloud::ValueMap message {
        { DocumentFields::MailMessage::subject, InvitationMail::subject(teamName) },
        { DocumentFields::MailMessage::html, InvitationMail::htmlBody(inviter, teamName, role, shown) },
        { DocumentFields::MailMessage::text, InvitationMail::textBody(inviter, teamName, role, shown) },
    };
    cloud::ValueMap mail {
        { DocumentFields::Mail::to, toEmail },
        { DocumentFields::Mail::message, message },
    };
    // Without a zone the field is absent, not empty.
    if (zone)
        mail.insert(InvitationMail::timeZoneField, QString::fromLatin1(zone->id()));
    return mail;
}

} // namespace cloud::local

// The password reset e-mail: the link in every language, escaped in the markup, and a
// document the outbox turns into a message.
#include "server/mail/PasswordResetMail.h"
#include "server/mail/QueuedMail.h"

#include <gtest/gtest.h>

namespace {

// Builds the reset mail in three languages and follows it from document to finished message. The
// link holds an ampersand and double quotes so that its plain and escaped forms differ. The text
// body must carry it unchanged on a line of its own, while the HTML may hold it only escaped.
const QString link = QStringLiteral("https://quibly.example/reset?token=a1&lang=\"en\"");

TEST(PasswordResetMail, EveryLanguageCarriesTheLinkInItsOwnWords)
{
    QStringList subjects;
    for (const AppLanguage language : { AppLanguage::japanese, AppLanguage::english, AppLanguage::chinese }) {
        SCOPED_TRACE(int(language));
        const cloud::ValueMap document = makePasswordResetMail(QStringLiteral("ann@example.com"), language, link);
        const MailMessage message = QueuedMail::toMessage(
            document, QStringLiteral("noreply@quibly.example"), QDateTime::currentDateTimeUtc());
        EXPECT_EQ(message.to(), "ann@example.com");
        EXPECT_EQ(message.subject(), PasswordResetMail::subject(language));
        EXPECT_TRUE(message.body().split(QLatin1Char('\n')).contains(link)) << message.body().toStdString();

        const QString html = PasswordResetMail::htmlBody(language, link);
        EXPECT_FALSE(html.contains(link));
        EXPECT_TRUE(
            html.contains(QStringLiteral("href=\"https://quibly.example/reset?token=a1&amp;lang=&quot;en&quot;\"")))
            << html.toStdString();
        subjects.append(message.subject());
    }
    subjects.removeDuplicates();
    // Three subjects left after removing duplicates means that no two languages share one.
    EXPECT_EQ(subjects.size(), 3);
}

} // namespace

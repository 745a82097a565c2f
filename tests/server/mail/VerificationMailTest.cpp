// The address verification e-mail: the link in every language, escaped in the markup, and a
// document the outbox turns into a message.
#include "server/mail/VerificationMail.h"
#include "server/mail/QueuedMail.h"

#include <gtest/gtest.h>

namespace {

TEST(VerificationMail, EveryLanguageCarriesTheLinkInItsOwnWords)
{
    // The & and the quotes are there on purpose: escaping changes both, so the raw and the escaped
    // link can be told apart.
    const QString link = QStringLiteral("https://quibly.example/verify?token=a1&lang=\"en\"");
    QStringList subjects;
    for (const AppLanguage language : { AppLanguage::japanese, AppLanguage::english, AppLanguage::chinese }) {
        SCOPED_TRACE(int(language));
        const MailMessage message
            = QueuedMail::toMessage(makeVerificationMail(QStringLiteral("ann@example.com"), language, link),
                QStringLiteral("noreply@quibly.example"), QDateTime::currentDateTimeUtc());
        EXPECT_EQ(message.to(), "ann@example.com");
        EXPECT_EQ(message.subject(), VerificationMail::subject(language));
        // In the plain text the link has to fill a line by itself, unescaped, so that no
        // neighbouring word or punctuation sticks to it.
        EXPECT_TRUE(message.body().split(QLatin1Char('\n')).contains(link)) << message.body().toStdString();

        const QString html = VerificationMail::htmlBody(language, link);
        // The raw link may appear nowhere in the markup; a bare quote would end the href early.
        EXPECT_FALSE(html.contains(link));
        EXPECT_TRUE(
            html.contains(QStringLiteral("href=\"https://quibly.example/verify?token=a1&amp;lang=&quot;en&quot;\"")))
            << html.toStdString();
        subjects.append(message.subject());
    }
    // Three subjects must remain, so no language falls back to another one's words.
    subjects.removeDuplicates();
    EXPECT_EQ(subjects.size(), 3);
}

} // namespace

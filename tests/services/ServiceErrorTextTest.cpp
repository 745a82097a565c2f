/*
 * Checks how an exception becomes text for the user: errors are passed to ServiceErrorText::shown
 * and the returned sentence is compared word for word. The first test runs a table of cloud errors
 * and one plain standard exception through three interface languages. The second does the same for
 * refusals thrown by the team and invitation services. The language is state shared by the whole
 * process through LocalizationService, so the tests set it before they ask for a text, and the
 * fixture puts it back afterwards.
 */
#include "services/ServiceErrorText.h"

#include "cloud/CloudError.h"
#include "common/LocalizationService.h"
#include "services/InvitationError.h"
#include "services/TeamError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using cloud::CloudError;

namespace {

class ServiceErrorTextTest : public ::testing::Test {
protected:
    // Without this reset, a test that ended in English or Chinese would change the texts that
    // later tests in the same process compare with, such as the Japanese sentences expected of
    // TeamError.
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }
};

// A failure of the server or of the way to it reads as the app's own sentence for its code in the
// interface language, never in the server's English; the services' own refusals read in the
// interface language too.
TEST_F(ServiceErrorTextTest, EveryFailureReadsInTheInterfaceLanguage)
{
    struct Case {
        const char* name;
        // An exception_ptr holds a thrown object of whatever type, so cloud errors and a
        // std::runtime_error fit in one table.
        std::exception_ptr error;
        const char* ja;
        const char* en;
        const char* zh;
    };
    const Case cases[] = {
        { "server down",
            std::make_exception_ptr(CloudError(CloudError::databaseDomain, CloudError::unavailable,
                QStringLiteral("The service is currently unavailable."))),
            "サーバーに接続できません。しばらくしてから再度お試しください。",
            "Cannot reach the server. Please try again later.", "无法连接服务器。请稍后再试。" },
        { "mail limit",
            std::make_exception_ptr(CloudError::database(CloudError::resourceExhausted,
                QStringLiteral(
                    "This address has been sent the most e-mails allowed in one hour (5). Try again later."))),
            "一定時間内に送信できる上限に達しました。しばらくしてから再度お試しください。",
            "The limit for this period has been reached. Please try again later.",
            "已达到一段时间内的发送上限。请稍后再试。" },
        { "rules",
            std::make_exception_ptr(CloudError::functions(
                CloudError::permissionDenied, QStringLiteral("Missing or insufficient permissions."))),
            "この操作を行う権限がありません", "You do not have permission to do this", "您没有执行此操作的权限" },
        { "auth network",
            std::make_exception_ptr(CloudError::auth(CloudError::networkError, QStringLiteral("Network error."))),
            "サーバーに接続できません。しばらくしてから再度お試しください。",
            "Cannot reach the server. Please try again later.", "无法连接服务器。请稍后再试。" },
        { "not a QuiblyError", std::make_exception_ptr(std::runtime_error("socket: EPIPE")),
            "エラーが発生しました。しばらくしてから再度お試しください。", "An error occurred. Please try again later.",
            "发生错误。请稍后再试。" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same stored exception is read in three languages. It was built before the language
        // was set, so the sentence has to be chosen when shown() is called, not when the error is
        // made.
        for (const auto& [language, text] : { std::pair { AppLanguage::japanese, c.ja },
                 std::pair { AppLanguage::english, c.en }, std::pair { AppLanguage::chinese, c.zh } }) {
            LocalizationService::shared().setCurrentLanguage(language);
            EXPECT_EQ(ServiceErrorText::shown(c.error), QString::fromUtf8(text));
        }
    }
}

// The services' refusals are made in the language of the moment, an address kept as it was given.
TEST_F(ServiceErrorTextTest, RefusalsOfTheServicesFollowTheLanguage)
{
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    EXPECT_EQ(ServiceErrorText::shown(TeamError(TeamError::Case::notAdmin)),
        QStringLiteral("Administrator rights are required"));
    EXPECT_EQ(ServiceErrorText::shown(InvitationError(InvitationError::Case::invalidEmail)),
        QStringLiteral("The e-mail address is not valid"));
    // The second argument is the address that the sentence names; the other refusals here carry
    // none.
    EXPECT_EQ(ServiceErrorText::shown(InvitationError(InvitationError::Case::alreadyMember, QStringLiteral("a@b.c"))),
        QStringLiteral("a@b.c is already a member of the team"));
    EXPECT_EQ(ServiceErrorText::shown(InvitationError::cannotAccept(InvitationError::inAnotherTeamMessage)),
        QStringLiteral("You belong to another team. Leave it, then try again."));
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
    // The case that read as English above now reads as Japanese, so the sentence follows the
    // language set just before.
    EXPECT_EQ(ServiceErrorText::shown(InvitationError(InvitationError::Case::invalidEmail)),
        QStringLiteral("メールアドレスの形式が正しくありません"));
}

} // namespace

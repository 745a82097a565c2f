#include "services/InvitationError.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudError.h"
#include "common/LocalizationService.h"

const QString InvitationError::domain = QStringLiteral("InvitationError");
const QString InvitationError::alreadyInThisTeamMessage = QStringLiteral("既にこのチームのメンバーです。");
const QString InvitationError::inAnotherTeamMessage
    = QStringLiteral("現在別のチームに所属しています。退出してから再度お試しください。");

InvitationError::InvitationError(Case value, QString payload)
    : QuiblyError(domain, static_cast<int>(value), describe(value, payload))
    , m_case(value)
    , m_payload(std::move(payload))
{
}

QString InvitationError::describe(Case value, const QString& payload)
{
    switch (value) {
    case Case::alreadyMember:
        return payload + QStringLiteral("は既にチームのメンバーです");
    case Case::cannotAccept:
        return payload;
    case Case::notAuthenticated:
        return QStringLiteral("ログインが必要です");
    case Case::noUserData:
        return QStringLiteral("ユーザーデータがありません");
    case Case::notAdmin:
        return QStringLiteral("管理者権限が必要です");
    case Case::cannotInviteSelf:
        return QStringLiteral("自分自身を招待することはできません");
    case Case::alreadyInvited:
        return QStringLiteral("既に招待済みです");
    case Case::emailNotVerified:
        return tr3(
            QStringLiteral("メールアドレスの確認が済んでいません。確認メールを送信しましたので、メール内のリンクを"
                           "開いてから、もう一度お試しください。"),
            QStringLiteral("Your e-mail address is not confirmed yet. We sent you a confirmation e-mail: open its "
                           "link, then try again."),
            QStringLiteral("您的邮箱地址尚未确认。我们已向您发送确认邮件，请打开邮件中的链接后再试一次。"));
    case Case::invalidEmail:
        return QStringLiteral("メールアドレスの形式が正しくありません");
    case Case::expired:
        return QStringLiteral("この招待は期限切れです");
    }
    return {};
}

bool InvitationError::isEmailNotVerified(const QuiblyError& error)
{
    return error.domain() == cloud::CloudError::databaseDomain
        && error.userInfo().value(cloud::CloudError::failureReasonKey) == cloud::BackendNames::emailNotVerifiedReason;
}

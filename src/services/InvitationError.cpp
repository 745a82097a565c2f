/*
 * Turns each refusal case into the text shown to the user, and recognises the server's refusal of
 * an unconfirmed address. The text is looked up through trKey once, during construction, and
 * passed to the QuiblyError base together with the case's integer value.
 */
#include "services/InvitationError.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudError.h"
#include "common/LocalizationService.h"

const QString InvitationError::domain = QStringLiteral("InvitationError");
const QString InvitationError::alreadyInThisTeamMessage
    = QStringLiteral(QT_TRANSLATE_NOOP("Quibly", "既にこのチームのメンバーです。"));
const QString InvitationError::inAnotherTeamMessage
    = QStringLiteral(QT_TRANSLATE_NOOP("Quibly", "現在別のチームに所属しています。退出してから再度お試しください。"));

// The base is initialised before the members, so describe reads payload before it is moved into
// m_payload.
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
        return trKey("%1は既にチームのメンバーです").arg(payload);
    // The payload itself is the lookup key, which is why both message constants are marked with
    // QT_TRANSLATE_NOOP.
    case Case::cannotAccept:
        // The two refusals of the service read in the interface language; any other text as it came.
        return trKey(payload.toUtf8().constData());
    case Case::notAuthenticated:
        return trKey("ログインが必要です");
    case Case::noUserData:
        return trKey("ユーザーデータがありません");
    case Case::notAdmin:
        return trKey("管理者権限が必要です");
    case Case::cannotInviteSelf:
        return trKey("自分自身を招待することはできません");
    case Case::alreadyInvited:
        return trKey("既に招待済みです");
    case Case::emailNotVerified:
        return trKey("メールアドレスの確認が済んでいません。確認メールを送信しましたので、メール内のリンクを"
                     "開いてから、もう一度お試しください。");
    case Case::invalidEmail:
        return trKey("メールアドレスの形式が正しくありません");
    case Case::expired:
        return trKey("この招待は期限切れです");
    }
    return {};
}

// Domain and reason must both match. InvitationService tests a failed commit with this and then
// throws its own emailNotVerified instead.
bool InvitationError::isEmailNotVerified(const QuiblyError& error)
{
    return error.domain() == cloud::CloudError::databaseDomain
        && error.userInfo().value(cloud::CloudError::failureReasonKey) == cloud::BackendNames::emailNotVerifiedReason;
}

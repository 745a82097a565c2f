#include "services/InvitationError.h"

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
    case Case::invalidEmail:
        return QStringLiteral("メールアドレスの形式が正しくありません");
    case Case::expired:
        return QStringLiteral("この招待は期限切れです");
    }
    return {};
}

#include "services/TeamError.h"

const QString TeamError::domain = QStringLiteral("TeamError");

TeamError::TeamError(Case value)
    : QuiblyError(domain, static_cast<int>(value), description(value))
    , m_case(value)
{
}

QString TeamError::description(Case value)
{
    switch (value) {
    case Case::notAuthenticated:
        return QStringLiteral("ログインが必要です");
    case Case::noTeam:
        return QStringLiteral("チームに所属していません");
    case Case::notAdmin:
        return QStringLiteral("管理者権限が必要です");
    case Case::notPrimaryAdmin:
        return QStringLiteral("チームを解散できるのはチームを作成した管理者のみです");
    case Case::lastAdmin:
        return QStringLiteral("最後の管理者は退出できません。他のメンバーを管理者に昇格させてください。");
    case Case::lastAdminCannotDemote:
        return QStringLiteral("最後の管理者は降格できません。チームには最低1人の管理者が必要です。");
    case Case::notAnAdmin:
        return QStringLiteral("対象のユーザーは管理者ではありません");
    case Case::cannotRemoveSelf:
        return QStringLiteral("自分自身を削除することはできません。「チームを退出」を使用してください。");
    case Case::invalidTeamName:
        return QStringLiteral("チーム名を入力してください");
    case Case::alreadyInTeam:
        return QStringLiteral("既にチームに所属しています。現在のチームを退出してから作成してください。");
    }
    return {};
}

/*
 * Builds a team refusal from its Case: the numeric value becomes the code, and description
 * supplies the sentence when the error is constructed.
 */
#include "services/TeamError.h"

#include "common/LocalizationService.h"
const QString TeamError::domain = QStringLiteral("TeamError");

TeamError::TeamError(Case value)
    : QuiblyError(domain, static_cast<int>(value), description(value))
    , m_case(value)
{
}

// Runs while the base class is being constructed, before m_case is set, so it must work from its
// argument alone.
QString TeamError::description(Case value)
{
    switch (value) {
    case Case::notAuthenticated:
        return trKey("ログインが必要です");
    case Case::noTeam:
        return trKey("チームに所属していません");
    case Case::notAdmin:
        return trKey("管理者権限が必要です");
    case Case::notPrimaryAdmin:
        return trKey("チームを解散できるのはチームを作成した管理者のみです");
    case Case::lastAdmin:
        return trKey("最後の管理者は退出できません。他のメンバーを管理者に昇格させてください。");
    case Case::lastAdminCannotDemote:
        return trKey("最後の管理者は降格できません。チームには最低1人の管理者が必要です。");
    case Case::notAnAdmin:
        return trKey("対象のユーザーは管理者ではありません");
    case Case::cannotRemoveSelf:
        return trKey("自分自身を削除することはできません。「チームを退出」を使用してください。");
    case Case::invalidTeamName:
        return trKey("チーム名を入力してください");
    case Case::alreadyInTeam:
        return trKey("既にチームに所属しています。現在のチームを退出してから作成してください。");
    }
    // A value without a sentence above yields an empty text, so a new Case needs its own entry.
    return {};
}

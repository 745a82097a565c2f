/*
 * Gives the base class the kind's number and its text, which is looked up once, at construction.
 */
#include "services/UserServiceError.h"

#include "common/LocalizationService.h"
UserServiceError::UserServiceError(Kind kind)
    : QuiblyError(QStringLiteral("UserServiceError"), static_cast<int>(kind), description(kind))
    , m_kind(kind)
{
}

QString UserServiceError::description(Kind kind)
{
    switch (kind) {
    case Kind::noUserData:
        return trKey("ユーザーデータがありません");
    case Kind::updateFailed:
        return trKey("更新に失敗しました");
    }
    // Only a value outside the enum gets here.
    return {};
}

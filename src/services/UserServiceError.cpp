#include "services/UserServiceError.h"

UserServiceError::UserServiceError(Kind kind)
    : QuiblyError(QStringLiteral("UserServiceError"), static_cast<int>(kind), description(kind))
    , m_kind(kind)
{
}

QString UserServiceError::description(Kind kind)
{
    switch (kind) {
    case Kind::noUserData:
        return QStringLiteral("ユーザーデータがありません");
    case Kind::updateFailed:
        return QStringLiteral("更新に失敗しました");
    }
    return {};
}

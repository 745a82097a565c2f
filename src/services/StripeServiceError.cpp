#include "services/StripeServiceError.h"

const QString StripeServiceError::domain = QStringLiteral("StripeServiceError");

StripeServiceError::StripeServiceError(Case value)
    : QuiblyError(domain, static_cast<int>(value), QStringLiteral("サーバーからの応答が不正です"))
    , m_case(value)
{
}

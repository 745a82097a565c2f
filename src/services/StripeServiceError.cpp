/*
 * Gives the error its domain, code and sentence; the sentence is fixed at construction.
 */
#include "services/StripeServiceError.h"

#include "common/LocalizationService.h"
const QString StripeServiceError::domain = QStringLiteral("StripeServiceError");

StripeServiceError::StripeServiceError(Case value)
    : QuiblyError(domain, static_cast<int>(value), trKey("サーバーからの応答が不正です"))
    , m_case(value)
{
}

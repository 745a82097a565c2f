/*
 * Chooses the sentence for a failure by its domain. Server domains are mapped by code, the sign-in
 * domain knows only the connection failure, and other QuiblyErrors show their own text. Whatever
 * is no QuiblyError gets the general sentence.
 */
#include "services/ServiceErrorText.h"

#include "cloud/CloudError.h"
#include "common/LocalizationService.h"

using cloud::CloudError;

namespace {

QString unknownFailure()
{
    return trKey("エラーが発生しました。しばらくしてから再度お試しください。");
}

// Codes without a sentence of their own fall to the general one, so a new server code needs no
// change here.
QString forCode(int code)
{
    switch (code) {
    case CloudError::unavailable:
    case CloudError::deadlineExceeded:
        return trKey("サーバーに接続できません。しばらくしてから再度お試しください。");
    case CloudError::resourceExhausted:
        return trKey("一定時間内に送信できる上限に達しました。しばらくしてから再度お試しください。");
    case CloudError::permissionDenied:
        return trKey("この操作を行う権限がありません");
    case CloudError::unauthenticated:
        return trKey("ログインが必要です");
    case CloudError::notFound:
        return trKey("対象のデータが見つかりません");
    default:
        return unknownFailure();
    }
}

bool isServerDomain(const QString& domain)
{
    return domain == CloudError::databaseDomain || domain == CloudError::functionsDomain
        || domain == CloudError::storageDomain;
}

} // namespace

namespace ServiceErrorText {

QString shown(const std::exception& error)
{
    const auto* quibly = dynamic_cast<const QuiblyError*>(&error);
    if (!quibly)
        return unknownFailure();
    if (isServerDomain(quibly->domain()))
        return forCode(quibly->code());
    // A sign-in network error borrows the sentence of `unavailable`, so that a lost connection
    // reads the same everywhere.
    if (quibly->domain() == CloudError::authDomain)
        return quibly->code() == CloudError::networkError ? forCode(CloudError::unavailable) : unknownFailure();
    return quibly->localizedDescription();
}

// An exception_ptr can only be inspected by rethrowing it, so `error` must not be null. The empty
// handler lets foreign types reach the general sentence below.
QString shown(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return shown(failure);
    } catch (...) {
    }
    return unknownFailure();
}

} // namespace ServiceErrorText

/*
 * Calls the dissolution function and turns its answer into a DissolveTeamResult. dissolveTeam
 * drives the loading flag and error message around the call and leaves the reading to readResult,
 * which needs no instance. A failed call is logged and rethrown; an unreadable answer becomes a
 * StripeServiceError. One process-wide instance is kept behind shared and installShared.
 */
#include "services/StripeService.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudError.h"
#include "cloud/CloudServices.h"
#include "common/AppLog.h"
#include "common/Formatters.h"
#include "services/StripeServiceError.h"

namespace {

// A local static is built on first use, so it does not depend on the initialization order of other
// files.
std::unique_ptr<StripeService>& sharedInstance()
{
    static std::unique_ptr<StripeService> instance;
    return instance;
}

// The hosted client's error in full (domain, code, description, user info), so that the log
// tells a refusal of the function from a transport failure.
QString fullDescription(const QuiblyError& error)
{
    if (const auto* cloudError = dynamic_cast<const cloud::CloudError*>(&error))
        return cloudError->description();
    QString text
        = QStringLiteral("%1 (code %2): %3").arg(error.domain()).arg(error.code()).arg(error.localizedDescription());
    for (auto it = error.userInfo().cbegin(); it != error.userInfo().cend(); ++it)
        text += QStringLiteral(" %1=%2").arg(it.key(), it.value());
    return text;
}

} // namespace

const QString StripeService::failureMessage = QStringLiteral("チームの解散に失敗しました");

StripeService::StripeService(cloud::Functions& functions, QObject* parent)
    : QObject(parent)
    , m_functions(functions)
{
}

// Creates the instance on demand, so installShared must run before the first call if the default
// one is not wanted.
StripeService& StripeService::shared()
{
    std::unique_ptr<StripeService>& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<StripeService>(cloud::CloudServices::shared().functions());
    return *instance;
}

// Destroys the previous instance; references obtained from shared() before this are then invalid.
void StripeService::installShared(std::unique_ptr<StripeService> service)
{
    sharedInstance() = std::move(service);
}

// The end date is required, the list of members optional: a missing or malformed date gives
// nothing, a bad list still gives the date.
std::optional<DissolveTeamResult> StripeService::readResult(const cloud::Value& result)
{
    const cloud::ValueMap* map = result.map();
    if (!map)
        return std::nullopt;
    // Kept by value: the pointer below points into it.
    const cloud::Value endDate = map->value(cloud::BackendNames::dissolveTeamPeriodEndResult);
    const QString* text = endDate.string();
    if (!text)
        return std::nullopt;
    const std::optional<QDateTime> date = DissolveTeamResult::parseInternetDateTime(*text);
    if (!date)
        return std::nullopt;
    DissolveTeamResult parsed { *date, std::nullopt };
    // The team is gone whatever this part says: a list that cannot be read counts as untold,
    // never as "every member was told".
    const cloud::Value unnotified = map->value(cloud::BackendNames::dissolveTeamUnnotifiedResult);
    if (const cloud::ValueList* list = unnotified.array()) {
        QStringList members;
        // One entry that is no text discards the whole list: ["a", 5] leaves unnotifiedMembers
        // unset, not ["a"]. An empty array sets an empty list, which differs from unset.
        for (const cloud::Value& member : *list) {
            if (!member.string())
                return parsed;
            members.append(*member.string());
        }
        parsed.unnotifiedMembers = members;
    }
    return parsed;
}

// The id is taken by value because the coroutine may outlive the caller's string while it is
// suspended. The message of an earlier attempt is cleared before the call.
QCoro::Task<DissolveTeamResult> StripeService::dissolveTeam(QString teamId)
{
    setLoading(true);
    setErrorMessage(std::nullopt);

    cloud::Value result;
    try {
        cloud::ValueMap arguments;
        arguments.insert(cloud::BackendNames::dissolveTeamIdArgument, cloud::Value(teamId));
        result = co_await m_functions.call(cloud::BackendNames::dissolveTeamFunction, std::move(arguments));
    } catch (const QuiblyError& error) {
        setErrorMessage(failureMessage);
        appLog(QStringLiteral("❌ dissolveTeamエラー: ") + fullDescription(error));
        // Cleared after the message is set, so a slot on isLoadingChanged already finds the
        // reason. Each way out below the call has to reset the flag too.
        setLoading(false);
        throw;
    }

    const std::optional<DissolveTeamResult> parsed = readResult(result);
    if (!parsed) {
        setLoading(false);
        throw StripeServiceError(StripeServiceError::Case::invalidResponse);
    }
    appLog(QStringLiteral("✅ チーム解散完了: 利用可能期限 ") + utcLogDateFormatter(parsed->periodEndDate));
    setLoading(false);
    co_return *parsed;
}

// Signals only a real change, and only after the field is stored, so that slots read the new
// value.
void StripeService::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged(loading);
}

void StripeService::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

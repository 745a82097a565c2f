/*
 * Checks a feedback text, stores it as a document and publishes the progress through change
 * signals. submitFeedback() is a coroutine: its checks run before the first suspension and end it
 * early with an error message, and only then does the write begin. The outcome reaches the caller
 * as a bool and observers through the submitting, success and error states. Failures of the write
 * are also logged and sent to telemetry, not rethrown.
 */
#include "services/FeedbackService.h"

#include "common/Graphemes.h"
#include "common/LocalizationService.h"

#include "common/AppConstants.h"
#include "common/AppLog.h"
#include "common/ErrorText.h"

#include "BuildConfig.h"

#include <QPointer>
#include <QSet>
#include <QSysInfo>
#include <QUuid>

namespace {

// A function-local static is built on first call, so the slot does not depend on the
// initialization order of other files.
std::unique_ptr<FeedbackService>& sharedSlot()
{
    static std::unique_ptr<FeedbackService> instance;
    return instance;
}

const QString kUnknown = QStringLiteral("不明");

} // namespace

FeedbackService::FeedbackService(cloud::CloudServices& cloud, QString appVersion, QObject* parent)
    : FeedbackService(cloud, std::move(appVersion), nullptr, parent)
{
}

// A null telemetry is replaced by a default ServiceTelemetry, so later calls need no null check.
// An empty version becomes the placeholder text.
FeedbackService::FeedbackService(
    cloud::CloudServices& cloud, QString appVersion, std::shared_ptr<ServiceTelemetry> telemetry, QObject* parent)
    : QObject(parent)
    , m_auth(cloud.auth())
    , m_db(cloud.db())
    , m_appVersion(appVersion.isEmpty() ? kUnknown : std::move(appVersion))
    , m_telemetry(telemetry ? std::move(telemetry) : std::make_shared<ServiceTelemetry>())
{
}

FeedbackService::FeedbackService(cloud::CloudServices& cloud, QObject* parent)
    : FeedbackService(cloud, QString::fromUtf8(BuildConfig::version), parent)
{
}

FeedbackService& FeedbackService::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<FeedbackService>(cloud::CloudServices::shared());
    return *slot;
}

// Assigning destroys the previous instance, so references obtained earlier from shared() dangle.
// After a null is installed, the next shared() call builds a default service.
void FeedbackService::installShared(std::unique_ptr<FeedbackService> service)
{
    sharedSlot() = std::move(service);
}

int FeedbackService::characterCount(const QString& text)
{
    return Graphemes::count(text);
}

QString FeedbackService::systemVersionText()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ')
        + QSysInfo::kernelVersion() + QLatin1Char(')');
}

// The content is taken by value because the coroutine may outlive the caller's string.
QCoro::Task<bool> FeedbackService::submitFeedback(FeedbackType type, QString content)
{
    // Trimming comes first, so blank input counts as empty and outer whitespace does not use up
    // the limit. A text of exactly maxContentLength characters passes.
    const QString text = content.trimmed();
    if (text.isEmpty()) {
        setErrorMessage(trKey("内容を入力してください"));
        co_return false;
    }
    if (characterCount(text) > maxContentLength) {
        setErrorMessage(trKey("内容は%1文字以内で入力してください").arg(maxContentLength));
        co_return false;
    }
    const std::optional<cloud::AuthUser> user = m_auth.currentUser();
    if (!user) {
        setErrorMessage(trKey("ログインが必要です"));
        co_return false;
    }

    // Clears the previous outcome before the write, so a second identical failure changes the
    // message again and is signalled.
    setSubmitting(true);
    setErrorMessage(std::nullopt);
    setSubmitSuccess(false);

    FeedbackData feedback;
    // A new id is made on each attempt, so sending again after a failure writes to another
    // document. The same id is used as the document key and as a field inside it.
    feedback.feedbackId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    feedback.userId = user->uid;
    feedback.userEmail = user->email.value_or(kUnknown);
    feedback.type = type;
    feedback.content = text;
    feedback.appVersion = m_appVersion;
    feedback.osVersion = systemVersionText();
    feedback.status = FeedbackStatus::new_;
    feedback.createdAt = QDateTime::currentDateTime();

    QPointer<FeedbackService> self(this);
    try {
        co_await m_db.setDocument(
            AppConstants::FirestoreCollection::feedbacks, feedback.feedbackId, feedback.toDictionary());
    } catch (const std::exception& error) {
        const QuiblyError e = ErrorText::toQuiblyError(error);
        appLog(QStringLiteral("❌ フィードバック送信エラー: ") + e.localizedDescription());
        if (self)
            setErrorMessage(trKey("送信に失敗しました。しばらく経ってから再度お試しください。"));
        m_telemetry->logError(QStringLiteral("feedback_submit_failed"), e.localizedDescription(),
            QStringLiteral("FeedbackService.submitFeedback"));
        appLog(
            QStringLiteral("❌ Error: ") + e.localizedDescription() + QStringLiteral(" | Context: フィードバック送信"));
        m_telemetry->recordError(e, QStringLiteral("フィードバック送信"));
        if (self)
            setSubmitting(false);
        co_return false;
    }
    appLog(QStringLiteral("✅ フィードバック送信成功: ") + displayName(type));
    m_telemetry->logFeedbackSubmitted(toRaw(type));
    if (self) {
        // The outcome is set before submitting ends, so a listener reacting to
        // isSubmittingChanged(false) already sees it. The failure path keeps the same order with
        // the error message.
        setSubmitSuccess(true);
        setSubmitting(false);
    }
    co_return true;
}

void FeedbackService::setSubmitting(bool submitting)
{
    if (m_isSubmitting == submitting)
        return;
    m_isSubmitting = submitting;
    emit isSubmittingChanged(submitting);
}

// Setting an equal message emits nothing: two empty submissions in a row signal the error once.
void FeedbackService::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void FeedbackService::setSubmitSuccess(bool success)
{
    if (m_submitSuccess == success)
        return;
    m_submitSuccess = success;
    emit submitSuccessChanged(success);
}

#pragma once

#include "cloud/Authentication.h"
#include "cloud/CloudServices.h"
#include "cloud/Database.h"
#include "services/FeedbackData.h"
#include "services/ServiceTelemetry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Sends feedback and enquiries from the feedback tab as documents of "feedbacks".
// Reports its outcome as a result and never throws.
class FeedbackService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSubmitting READ isSubmitting WRITE setSubmitting NOTIFY isSubmittingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool submitSuccess READ submitSuccess WRITE setSubmitSuccess NOTIFY submitSuccessChanged)

public:
    // Longest accepted message, in user-perceived characters.
    static constexpr int maxContentLength = 1000;

    // appVersion: the version written into each document ("不明" when empty).
    // The services must outlive the instance.
    // Without telemetry nothing is reported.
    FeedbackService(cloud::CloudServices& cloud, QString appVersion, QObject* parent = nullptr);
    FeedbackService(cloud::CloudServices& cloud, QString appVersion, std::shared_ptr<ServiceTelemetry> telemetry,
        QObject* parent = nullptr);
    explicit FeedbackService(cloud::CloudServices& cloud, QObject* parent = nullptr);

    static FeedbackService& shared();
    static void installShared(std::unique_ptr<FeedbackService> service);

    // True when the document was written. A refusal or failure leaves its text in errorMessage.
    virtual QCoro::Task<bool> submitFeedback(FeedbackType type, QString content);

    // User-perceived characters (extended grapheme clusters): an emoji of several code points is one.
    static int characterCount(const QString& text);
    // The system's version text as people read it, with the kernel build.
    static QString systemVersionText();

    bool isSubmitting() const { return m_isSubmitting; }
    void setSubmitting(bool submitting);
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessage(const std::optional<QString>& message);
    bool submitSuccess() const { return m_submitSuccess; }
    void setSubmitSuccess(bool success);

signals:
    void isSubmittingChanged(bool isSubmitting);
    void errorMessageChanged();
    void submitSuccessChanged(bool submitSuccess);

private:
    cloud::Authentication& m_auth;
    cloud::Database& m_db;
    QString m_appVersion;
    std::shared_ptr<ServiceTelemetry> m_telemetry;
    bool m_isSubmitting = false;
    std::optional<QString> m_errorMessage;
    bool m_submitSuccess = false;
};

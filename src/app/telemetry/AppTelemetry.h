#pragma once

#include "app/telemetry/ReplyTelemetry.h"
#include "services/ServiceTelemetry.h"

// The reports of the services and of the reply pipeline, passed on to the application's
// analytics and crash reporter.
class AppTelemetry final : public ServiceTelemetry, public ReplyTelemetry {
public:
    void logSignUp(const QString& method) override;
    void logLogin(const QString& method) override;
    void logLogout() override;
    void setUserID(const std::optional<QString>& uid) override;
    void logError(
        const QString& type, const std::optional<QString>& message, const std::optional<QString>& context) override;
    void recordError(const std::exception& error, const QString& context) override;
    void logFeedbackSubmitted(const std::optional<QString>& feedbackType) override;
    void logDoubleTap(const QString& triggerKey) override;
    void logAction(const QString& action, const QString& details) override;
    void logReplyGenerated(const QString& tone, bool success, const QString& outputLanguage) override;
};

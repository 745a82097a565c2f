#pragma once

#include "services/ServiceTelemetry.h"

// The services' reports, passed on to the application's analytics and crash reporter.
class AppTelemetry final : public ServiceTelemetry {
public:
    void logSignUp(const QString& method) override;
    void logLogin(const QString& method) override;
    void logLogout() override;
    void setUserID(const std::optional<QString>& uid) override;
    void logError(
        const QString& type, const std::optional<QString>& message, const std::optional<QString>& context) override;
    void recordError(const std::exception& error, const QString& context) override;
    void logFeedbackSubmitted(const std::optional<QString>& feedbackType) override;
};

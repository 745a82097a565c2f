#pragma once

#include <QString>

#include <exception>
#include <optional>

// What the account and feedback services report: analytics events and error records. The
// application hands its telemetry in when it makes the services; this base reports nothing,
// for services made without one. Implementations must return quickly and never throw.
class ServiceTelemetry {
public:
    virtual ~ServiceTelemetry() = default;

    virtual void logSignUp(const QString& /*method*/) { }
    virtual void logLogin(const QString& /*method*/) { }
    virtual void logLogout() { }
    // The analytics and crash-report user ids follow the signed-in user; nothing: signed out.
    virtual void setUserID(const std::optional<QString>& /*uid*/) { }
    virtual void logError(
        const QString& /*type*/, const std::optional<QString>& /*message*/, const std::optional<QString>& /*context*/)
    {
    }
    virtual void recordError(const std::exception& /*error*/, const QString& /*context*/) { }
    virtual void logFeedbackSubmitted(const std::optional<QString>& /*feedbackType*/) { }
};

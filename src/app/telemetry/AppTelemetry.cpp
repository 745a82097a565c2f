/*
 * Routes each report to the shared service that records it: named events to AnalyticsService,
 * error records and breadcrumbs to CrashlyticsService. The shared instance is looked up on every
 * call, so one installed later takes effect at once.
 */
#include "app/telemetry/AppTelemetry.h"

#include "app/telemetry/AnalyticsService.h"
#include "app/telemetry/CrashlyticsService.h"

void AppTelemetry::logSignUp(const QString& method)
{
    AnalyticsService::shared().logSignUp(method);
}

void AppTelemetry::logLogin(const QString& method)
{
    AnalyticsService::shared().logLogin(method);
}

void AppTelemetry::logLogout()
{
    AnalyticsService::shared().logLogout();
}

void AppTelemetry::setUserID(const std::optional<QString>& uid)
{
    // Both services derive the id with the same per-process seed, so their records show the same
    // id for one user.
    AnalyticsService::shared().setUserID(uid);
    CrashlyticsService::shared().setUserID(uid);
}

void AppTelemetry::logError(
    const QString& type, const std::optional<QString>& message, const std::optional<QString>& context)
{
    AnalyticsService::shared().logError(type, message, context);
}

void AppTelemetry::recordError(const std::exception& error, const QString& context)
{
    CrashlyticsService::shared().recordError(error, context);
}

void AppTelemetry::logFeedbackSubmitted(const std::optional<QString>& feedbackType)
{
    AnalyticsService::shared().logFeedbackSubmitted(feedbackType);
}

void AppTelemetry::logDoubleTap(const QString& triggerKey)
{
    AnalyticsService::shared().logDoubleTap(triggerKey);
}

// The details become an optional that holds a value, so even empty details add the " | " separator
// to the breadcrumb.
void AppTelemetry::logAction(const QString& action, const QString& details)
{
    CrashlyticsService::shared().logAction(action, details);
}

void AppTelemetry::logReplyGenerated(const QString& tone, bool success, const QString& outputLanguage)
{
    AnalyticsService::shared().logReplyGenerated(tone, success, outputLanguage);
}

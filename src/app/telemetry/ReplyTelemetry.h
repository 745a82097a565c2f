#pragma once

#include <QString>

#include <exception>
#include <optional>

// What the reply pipeline reports: analytics events, crash-report breadcrumbs and error
// records. The application hands its telemetry in; this base reports nothing. Implementations
// must return quickly and never throw.
class ReplyTelemetry {
public:
    virtual ~ReplyTelemetry() = default;

    virtual void logDoubleTap(const QString& /*triggerKey*/) { }
    virtual void logAction(const QString& /*action*/, const QString& /*details*/) { }
    virtual void logReplyGenerated(const QString& /*tone*/, bool /*success*/, const QString& /*outputLanguage*/) { }
    virtual void logError(
        const QString& /*type*/, const std::optional<QString>& /*message*/, const std::optional<QString>& /*context*/)
    {
    }
    virtual void recordError(const std::exception& /*error*/, const QString& /*context*/) { }
};

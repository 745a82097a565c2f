#pragma once

#include "app/telemetry/AnalyticsService.h"
#include "app/AccountsGateway.h"
#include "app/telemetry/CrashlyticsService.h"
#include "app/telemetry/TelemetryEnvironment.h"
#include "common/QuiblyError.h"

#include "TelemetryRecordingSink.h"

#include <QCoro/QCoroTimer>
#include <QJsonObject>
#include <QList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The account services as AppState sees them, in memory: a test sets who is signed in and
// what the documents say, and reads back every write.
class FakeAccounts final : public AccountsGateway {
public:
    bool loggedIn = true;
    std::optional<UserData> userData;
    std::optional<QString> teamPrompt;
    // Every write fails with this when set.
    std::optional<QuiblyError> writeFailure;
    // incrementUsage answers only after this long (a hung counter write).
    std::chrono::milliseconds incrementDelay { 0 };

    QList<std::pair<QString, QString>> singleWrites; // (operation, value)
    QList<std::pair<cloud::FieldUpdates, QString>> fieldWrites;
    // Counted on entry, while incrementsFinished is counted after the delay. With a long
    // incrementDelay a test sees 1 and 0 until the timer fires, which tells a pending call from a
    // completed one.
    int incrementCalls = 0;
    int incrementsFinished = 0;

    void publish(std::optional<UserData> data)
    {
        // Stored before the signal goes out, so a slot that calls currentUserData() gets the new
        // value. loggedIn stays as it was, even for an empty value.
        userData = std::move(data);
        emit currentUserDataChanged();
    }

    bool isLoggedIn() const override { return loggedIn; }
    std::optional<UserData> currentUserData() const override { return userData; }
    std::optional<QString> currentTeamCustomPrompt() const override { return teamPrompt; }

    QCoro::Task<> updateUserFields(cloud::FieldUpdates fields, QString logText) override
    {
        // Recorded ahead of the wait, so a write that fails through writeFailure still shows up in
        // the list.
        fieldWrites.append({ fields, logText });
        co_await write();
    }
    QCoro::Task<> updateLanguage(QString language) override { return single(QStringLiteral("language"), language); }
    QCoro::Task<> updateReplyTone(QString tone) override { return single(QStringLiteral("replyTone"), tone); }
    QCoro::Task<> updateTriggerKey(QString key) override { return single(QStringLiteral("triggerKey"), key); }

    QCoro::Task<bool> incrementUsage() override
    {
        // This path does not go through write(): writeFailure has no effect on it and the answer
        // is true.
        ++incrementCalls;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(incrementDelay);
        co_await timer;
        ++incrementsFinished;
        co_return true;
    }

private:
    // Both strings are taken by value because a coroutine keeps its parameters in its frame;
    // references could dangle once the caller has moved on.
    QCoro::Task<> single(QString operation, QString value)
    {
        singleWrites.append({ operation, value });
        co_await write();
    }

    QCoro::Task<> write()
    {
        // A zero timeout still needs one pass of the event loop, so success and failure both
        // arrive asynchronously, as from a real service.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
        if (writeFailure)
            throw *writeFailure;
    }
};

// Puts analytics and crash reporting on recording sinks while it lives.
class TelemetryCapture final {
public:
    TelemetryCapture()
    {
        const TelemetryEnvironment environment { QStringLiteral("12.0.0"), QStringLiteral("Debian"),
            QStringLiteral("1.0.0"), QStringLiteral("1"), QStringLiteral("ja-JP") };
        // The sinks are ready here because member initializers run before the constructor body.
        // Each is shared with its service, so the records stay readable for as long as this object
        // lives.
        AnalyticsService::installShared(std::make_unique<AnalyticsService>(analytics, environment));
        CrashlyticsService::installShared(std::make_unique<CrashlyticsService>(crashes, environment));
    }
    ~TelemetryCapture()
    {
        AnalyticsService::installShared(nullptr);
        CrashlyticsService::installShared(nullptr);
    }
    // A copy's destructor would clear the shared services while the original was still capturing.
    TelemetryCapture(const TelemetryCapture&) = delete;
    TelemetryCapture& operator=(const TelemetryCapture&) = delete;

    // The analytics events by name, in order.
    QStringList eventNames() const
    {
        QStringList names;
        for (const QJsonObject& record : analytics->records) {
            const QString name = record.value(QStringLiteral("name")).toString();
            if (!name.isEmpty())
                names.append(name);
        }
        return names;
    }
    QJsonObject lastEvent(const QString& name) const
    {
        // Searched from the newest record backwards. An event that was not sent and one without
        // parameters both give an empty object, so check eventNames() to tell them apart.
        for (auto it = analytics->records.crbegin(); it != analytics->records.crend(); ++it) {
            if (it->value(QStringLiteral("name")).toString() == name)
                return it->value(QStringLiteral("parameters")).toObject();
        }
        return {};
    }

    std::shared_ptr<TelemetryRecordingSink> analytics = std::make_shared<TelemetryRecordingSink>();
    std::shared_ptr<TelemetryRecordingSink> crashes = std::make_shared<TelemetryRecordingSink>();
};

#pragma once

#include "app/AccountsGateway.h"
#include "common/QuiblyError.h"

#include "support/TelemetryCapture.h"

#include <QCoro/QCoroTimer>
#include <QJsonObject>
#include <QList>
#include <QTimer>

#include <chrono>
#include <functional>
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
class AccountsGatewayFake final : public AccountsGateway {
public:
    bool loggedIn = true;
    std::optional<UserData> userData;
    std::optional<QString> teamPrompt;
    // Every write fails with this when set.
    std::optional<QuiblyError> writeFailure;
    // incrementUsage answers only after this long (a hung counter write).
    std::chrono::milliseconds incrementDelay { 0 };
    // When set, incrementUsage is this (a real counter) instead of the timed stand-in.
    std::function<QCoro::Task<bool>()> countUsage;

    // The writes of one field (a setting written on its own), also counted in fieldWrites.
    QList<std::pair<QString, QString>> singleWrites; // (field, text value)
    QList<std::pair<cloud::FieldUpdates, QString>> fieldWrites;
    int incrementCalls = 0;
    int incrementsFinished = 0;

    void publish(std::optional<UserData> data)
    {
        userData = std::move(data);
        emit currentUserDataChanged();
    }

    bool isLoggedIn() const override { return loggedIn; }
    std::optional<UserData> currentUserData() const override { return userData; }
    std::optional<QString> currentTeamCustomPrompt() const override { return teamPrompt; }

    QCoro::Task<> updateUserFields(cloud::FieldUpdates fields, QString logText) override
    {
        fieldWrites.append({ fields, logText });
        if (fields.size() == 1) {
            const QString* text = fields.first().value().string();
            singleWrites.append({ fields.firstKey(), text ? *text : QString() });
        }
        co_await write();
    }

    // The reply does not wait for its count, so a count can finish after the test (and this
    // fake) is gone: it then touches nothing.
    QCoro::Task<bool> incrementUsage() override
    {
        ++incrementCalls;
        const std::weak_ptr<bool> alive = m_alive;
        if (countUsage) {
            QCoro::Task<bool> counting = countUsage();
            const bool counted = co_await std::move(counting);
            if (alive.expired())
                co_return false;
            ++incrementsFinished;
            co_return counted;
        }
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(incrementDelay);
        co_await timer;
        if (alive.expired())
            co_return false;
        ++incrementsFinished;
        co_return true;
    }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QCoro::Task<> write()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
        if (writeFailure)
            throw *writeFailure;
    }
};

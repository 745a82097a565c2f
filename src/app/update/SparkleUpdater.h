#pragma once

#include "app/AppSettingsKeys.h"
#include "app/update/AppcastCheckResult.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class AppSettings;
class QTimer;

// Keeps Quibly up to date: reads the update feed (see Appcast.h) now and then when automatic
// checks are on, and on request. It only reports what it found (checkFinished); the
// SparkleUpdaterPresenter that the main window attaches tells the user and opens the download page.
//
// Its state lives in the application's settings under Sparkle's key names, so the automatic-check
// choice survives restarts and a user who never chose can be told from one who switched it off.
// On Linux: our own check of a small JSON feed over HTTPS; it never downloads or installs (README, Glossary).
class SparkleUpdater final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
            setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    // Null before the first check that read the feed.
    Q_PROPERTY(QDateTime lastUpdateCheckDate READ lastUpdateCheckDate NOTIFY lastUpdateCheckDateChanged)

public:
    static inline const QString automaticChecksKey = QString::fromLatin1(SettingKeys::automaticUpdateChecks.name);
    static inline const QString lastCheckTimeKey = QString::fromLatin1(SettingKeys::lastUpdateCheckTime.name);

    // Everything the updater reads from outside; fromBuild() gives the application's own.
    struct Environment {
        QString settingsPath; // an INI file; empty: the application's own settings file
        QUrl feedUrl; // empty: no feed, checks fail and automatic checks never run
        std::chrono::seconds checkInterval { 86400 };
        std::chrono::milliseconds firstCheckDelay { 5000 }; // when a check is due at start
        std::chrono::milliseconds transferTimeout { 30000 };
        QString currentVersion;
        std::function<QDateTime()> clock; // empty: the system clock
        QNetworkAccessManager* network = nullptr; // empty: one of its own; otherwise must outlive it
        std::function<void(const QString&)> log; // empty: appLog

        // BuildConfig's feed address (or QUIBLY_APPCAST_URL when set) and interval, and the
        // application's version.
        static Environment fromBuild();
    };

    // Created on first use, with a presenter that shows the results.
    static SparkleUpdater& shared();
    // Replaces the process-wide instance (tests); the old one is deleted.
    static void installShared(std::unique_ptr<SparkleUpdater> updater);

    // Applies the default for automatic checks, writes the start-up log lines and schedules the
    // first automatic check.
    explicit SparkleUpdater(Environment environment, QObject* parent = nullptr);
    ~SparkleUpdater() override;

    bool automaticallyChecksForUpdates() const;
    // Stores the value, then notifies (always, so a bound toggle re-reads), then reschedules.
    void setAutomaticallyChecksForUpdates(bool enabled);

    QDateTime lastUpdateCheckDate() const;
    QUrl feedUrl() const { return m_environment.feedUrl; }

    // A check the user asked for: its result is meant to be shown whatever it is. While another
    // check runs, that one's result is shown instead of starting a second request.
    void checkForUpdates();

    bool isChecking() const { return m_checking; }
    // Time left until the next automatic check; nullopt when none is scheduled.
    std::optional<std::chrono::milliseconds> nextAutomaticCheckIn() const;

signals:
    void automaticallyChecksForUpdatesChanged();
    void lastUpdateCheckDateChanged();
    // Every finished check. `userInitiated` is true when the user asked (or joined a running check).
    void checkFinished(const AppcastCheckResult& result, bool userInitiated);

private:
    void startCheck(bool userInitiated);
    QCoro::Task<> runCheck();
    AppcastCheckResult evaluate(QNetworkReply& reply) const;
    AppcastCheckResult failure(AppcastErrorCode code, const QString& detail = {}) const;
    void finishCheck(const AppcastCheckResult& result);
    void scheduleAutomaticCheck();
    QDateTime now() const;
    void log(const QString& line) const;

    Environment m_environment;
    std::unique_ptr<AppSettings> m_settings;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_timer = nullptr;
    QPointer<QNetworkReply> m_reply;
    // Cleared when the updater goes away, so a check that resumes afterwards touches nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_checking = false;
    bool m_userInitiated = false;
    QDateTime m_lastAttempt; // failed checks too, so a failing feed is not retried at once
};

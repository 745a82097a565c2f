#pragma once

#include "cloud/Authentication.h"
#include "cloud/CloudServices.h"
#include "cloud/Database.h"
#include "services/UsageCounter.h"
#include "services/UserData.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class UserDataObserver;

// Keeps the signed-in user's document in "users" in step with the app: loads or creates it
// on each sign-in, follows it, publishes it as currentUserData and writes single settings
// fields. Its UsageCounter counts the replies of the account it publishes.
class UserService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasUserData READ hasUserData NOTIFY currentUserDataChanged)

public:
    using Clock = std::function<QDateTime()>;

    // The services must outlive the instance.
    explicit UserService(cloud::CloudServices& cloud, QObject* parent = nullptr);
    ~UserService() override;

    static UserService& shared();
    static void installShared(std::unique_ptr<UserService> service);

    // Registers the account-state listener; only the first call has an effect.
    void initialize();

    // The team service, told of every published record; none until it exists.
    void setUserDataObserver(UserDataObserver* observer) { m_observer = observer; }
    // Tests move time; the default is the device clock.
    void setClock(Clock clock) { m_now = std::move(clock); }

    QCoro::Task<> handleAuthStateChange(std::optional<cloud::AuthUser> user);

    // Fails with UserServiceError::noUserData while no record of the signed-in user is
    // published, else with the database's error unchanged. Stamps "updatedAt"; on success
    // logs "✅ " followed by `logText`. Every settings write comes this way, one field or many.
    QCoro::Task<> updateUserFields(cloud::FieldUpdates fields, QString logText);

    // Counts one reply: the personal monthly counter, and for a team member also the team's
    // period counter. Never throws; false with errorMessage set when a counter was not written
    // now (a use the server could not take stays queued and is sent later: UsageCounter).
    QCoro::Task<bool> incrementUsage();
    UsageCounter& usageCounter() { return m_usageCounter; }

    const std::optional<UserData>& currentUserData() const { return m_currentUserData; }
    bool hasUserData() const { return m_currentUserData.has_value(); }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool isListening() const { return m_userListener.has_value() && m_userListener->isActive(); }

signals:
    void currentUserDataChanged();
    void isLoadingChanged(bool isLoading);
    void errorMessageChanged();

private:
    QCoro::Task<> loadUser(QString uid, QString email, quint64 generation);
    QCoro::Task<> createUser(UserData user);
    void startListening(const QString& uid);
    void stopUserListener();
    void handleUserSnapshot(const std::optional<cloud::DocumentSnapshot>& snapshot,
        const std::optional<cloud::CloudError>& error, const QString& uid);
    // The published record, when it is the signed-in account's own; writes go nowhere else.
    std::optional<UserData> writableUserData() const;
    bool isCurrent(quint64 generation) const { return generation == m_generation; }

    void setCurrentUserData(const std::optional<UserData>& data);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString>& message);

    cloud::Authentication& m_auth;
    cloud::Database& m_db;
    UserDataObserver* m_observer = nullptr;
    Clock m_now;

    std::optional<UserData> m_currentUserData;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<cloud::ListenerRegistration> m_userListener;
    // Kept only so that a replaced instance (tests) stops hearing the account service.
    cloud::ListenerRegistration m_authListener;
    bool m_isInitialized = false;

    // One number per account-state change: loads that belong to an earlier one are dropped.
    quint64 m_generation = 0;
    // The account of the latest state change (empty when signed out), and the one whose
    // document is followed: snapshots of any other account are dropped.
    QString m_signedInUid;
    QString m_listenedUid;
    quint64 m_loadingGeneration = 0;

    // Reads the members above: made after them, gone before them.
    UsageCounter m_usageCounter;
};

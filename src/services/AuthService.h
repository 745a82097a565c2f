#pragma once

#include "cloud/Authentication.h"
#include "cloud/CloudServices.h"
#include "common/QuiblyError.h"
#include "services/ServiceTelemetry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The one gateway to the account service: sign-up, sign-in, sign-out, password reset, and
// whether somebody is signed in. The user's document is the user service's business.
class AuthService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString currentUserEmail READ currentUserEmail NOTIFY currentUserChanged)

public:
    // The services must outlive the instance. Without telemetry nothing is reported.
    explicit AuthService(cloud::CloudServices& cloud, QObject* parent = nullptr);
    AuthService(cloud::CloudServices& cloud, std::shared_ptr<ServiceTelemetry> telemetry, QObject* parent = nullptr);
    ~AuthService() override;

    // The process-wide instance, made on the default cloud services on first use.
    static AuthService& shared();
    // Tests (and start-up) put a fresh instance in place; the previous one is destroyed.
    static void installShared(std::unique_ptr<AuthService> service);

    // Follows the account state from now on; only the first call has an effect.
    void initialize();

    // Each throws the account service's error unchanged after setting errorMessage.
    QCoro::Task<> signUp(QString email, QString password);
    QCoro::Task<> signIn(QString email, QString password);
    void signOut();
    QCoro::Task<> resetPassword(QString email);

    const std::optional<cloud::AuthUser>& currentUser() const { return m_currentUser; }
    QString currentUserEmail() const;
    bool isLoggedIn() const { return m_isLoggedIn; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    // Screens may dismiss the published text (the login screen does on every mode switch).
    void clearErrorMessage() { setErrorMessage(std::nullopt); }

signals:
    void currentUserChanged();
    void isLoggedInChanged(bool isLoggedIn);
    void isLoadingChanged(bool isLoading);
    void errorMessageChanged();

private:
    void setCurrentUser(const std::optional<cloud::AuthUser>& user);
    void setLoggedIn(bool loggedIn);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString>& message);
    void applySignedIn(const cloud::AuthUser& user, const QString& successLogPrefix);
    void setTelemetryUser(const QString& uid);

    cloud::Authentication& m_auth;
    std::shared_ptr<ServiceTelemetry> m_telemetry;

    std::optional<cloud::AuthUser> m_currentUser;
    bool m_isLoggedIn = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<cloud::ListenerRegistration> m_authStateHandle;
    bool m_isInitialized = false;
};

// The Japanese text for a failure of the account service, chosen by its code whatever its domain.
QString authErrorMessage(const QuiblyError& error);

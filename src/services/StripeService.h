#pragma once

#include "cloud/Functions.h"
#include "services/DissolveTeamResult.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

// The app's client of the cloud function "dissolveTeam": asks for the dissolution and reads
// back the date until which the team stays usable.
// On Linux: the backend's team-dissolution function; no payment service is involved (README, Glossary).
class StripeService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

public:
    static const QString failureMessage; // "チームの解散に失敗しました"

    // The functions client must outlive the instance.
    explicit StripeService(cloud::Functions& functions, QObject* parent = nullptr);

    static StripeService& shared();
    static void installShared(std::unique_ptr<StripeService> service);

    // Fails with the client's error unchanged (errorMessage set, logged), or with
    // StripeServiceError::invalidResponse when the result cannot be read (errorMessage empty).
    QCoro::Task<DissolveTeamResult> dissolveTeam(QString teamId);

    // The result's date, or nothing when the result is not a map with a well-formed
    // "periodEndDate" text.
    static std::optional<DissolveTeamResult> readResult(const cloud::Value& result);

    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

signals:
    void isLoadingChanged(bool isLoading);
    void errorMessageChanged();

private:
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString>& message);

    cloud::Functions& m_functions;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
};

#pragma once

#include "cloud/FieldValue.h"
#include "services/UserData.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <optional>

// The way from the application core to the account, user and team services: whether
// somebody is signed in, the user's document and team prompt, the settings writes and the
// usage counter. ServiceAccountsGateway goes to the services themselves; tests put an
// in-memory stand-in here when the services do not matter.
class AccountsGateway : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~AccountsGateway() override = default;

    virtual bool isLoggedIn() const = 0;
    // The signed-in user's record, when one is loaded.
    virtual std::optional<UserData> currentUserData() const = 0;
    // The shared custom prompt of the user's team, when a team record is loaded and has one.
    virtual std::optional<QString> currentTeamCustomPrompt() const = 0;

    // Writes fields of the user's document, logging `logText` on success. Fails with the user
    // service's error (no user document) or the database's error.
    virtual QCoro::Task<> updateUserFields(cloud::FieldUpdates fields, QString logText) = 0;

    // Counts one reply; never throws; false when nothing was counted.
    virtual QCoro::Task<bool> incrementUsage() = 0;

signals:
    // A new record was published (or the record went away).
    void currentUserDataChanged();
};

#pragma once

#include "cloud/CloudServices.h"
#include "cloud/local/LocalBackend.h"
#include "services/UserData.h"
#include "services/UserDataObserver.h"
#include "support/TelemetryCapture.h"
#include "support/TestUtils.h"
#include "support/TrustedDatabase.h"
#include "support/fakes/FaultInjector.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>

// A private in-memory backend behind the fault injector. The services under test get
// services(); the checks read the stored documents directly, whoever is signed in.
class TestCloud final {
public:
    cloud::CloudServices& services() { return *m_services; }
    cloud::Authentication& auth() { return m_services->auth(); }
    cloud::FaultInjector& faults() { return *m_faults; }

    // A new account, signed out again afterwards; returns its uid.
    QString createAccount(const QString& email, const QString& password)
    {
        const QString uid = createAccountSignedIn(email, password);
        m_inner->auth().signOut();
        return uid;
    }

    // A new account that stays signed in, as a user kept signed in from an earlier run.
    QString createAccountSignedIn(const QString& email, const QString& password)
    {
        return TestUtils::await(m_inner->auth().createUser(email, password)).uid;
    }

    void signIn(const QString& email, const QString& password)
    {
        TestUtils::await(m_inner->auth().signIn(email, password));
    }
    void signOut() { m_inner->auth().signOut(); }

    std::optional<cloud::ValueMap> document(const QString& collection, const QString& id)
    {
        const cloud::DocumentSnapshot snapshot = TestUtils::await(m_trusted.getDocument(collection, id));
        if (!snapshot.exists)
            return std::nullopt;
        return snapshot.data;
    }

    QList<cloud::DocumentSnapshot> documents(const QString& collection)
    {
        return TestUtils::await(m_trusted.getDocuments(cloud::Query(collection))).documents;
    }

    // Past the access rules, as another device or the backend would write; the client's
    // listeners hear of it.
    void setDocument(const QString& collection, const QString& id, const cloud::ValueMap& data)
    {
        TestUtils::await(m_trusted.setDocument(collection, id, data));
    }
    void updateDocument(const QString& collection, const QString& id, const cloud::FieldUpdates& updates)
    {
        TestUtils::await(m_trusted.updateDocument(collection, id, updates));
    }
    void deleteDocument(const QString& collection, const QString& id)
    {
        TestUtils::await(m_trusted.deleteDocument(collection, id));
    }

    // The same backend with another authentication client in front (the client must outlive them).
    std::shared_ptr<cloud::CloudServices> servicesWith(cloud::Authentication& auth)
    {
        return std::make_shared<cloud::CloudServices>(std::shared_ptr<cloud::Authentication>(m_services, &auth),
            std::shared_ptr<cloud::Database>(m_services, &m_services->db()),
            std::shared_ptr<cloud::FileStorage>(m_services, &m_services->storage()),
            std::shared_ptr<cloud::Functions>(m_services, &m_services->functions()));
    }

private:
    std::shared_ptr<cloud::CloudServices> m_inner = cloud::CloudServices::createInMemory();
    TrustedDatabase m_trusted { *m_inner->localBackend() };
    std::shared_ptr<cloud::FaultInjector> m_faults = std::make_shared<cloud::FaultInjector>();
    std::shared_ptr<cloud::CloudServices> m_services = cloud::FaultInjector::wrap(m_inner, m_faults);
};

// Passes everything on to the real client, counts the state listeners registered and, when
// asked, reports every account without an e-mail address.
class ProbeAuthentication final : public cloud::Authentication {
public:
    explicit ProbeAuthentication(cloud::Authentication& inner)
        : m_inner(inner)
    {
    }

    std::optional<cloud::AuthUser> currentUser() const override { return filtered(m_inner.currentUser()); }
    cloud::ListenerRegistration addStateListener(StateListener listener) override
    {
        ++stateListeners;
        return m_inner.addStateListener(
            [this, listener](const std::optional<cloud::AuthUser>& user) { listener(filtered(user)); });
    }
    QCoro::Task<cloud::AuthUser> createUser(QString email, QString password) override
    {
        co_return *filtered(co_await m_inner.createUser(std::move(email), std::move(password)));
    }
    QCoro::Task<cloud::AuthUser> signIn(QString email, QString password) override
    {
        co_return *filtered(co_await m_inner.signIn(std::move(email), std::move(password)));
    }
    void signOut() override { m_inner.signOut(); }
    QCoro::Task<> sendPasswordReset(QString email) override { return m_inner.sendPasswordReset(std::move(email)); }

    int stateListeners = 0;
    bool hideEmail = false;

private:
    std::optional<cloud::AuthUser> filtered(std::optional<cloud::AuthUser> user) const
    {
        if (user && hideEmail)
            user->email.reset();
        return user;
    }

    cloud::Authentication& m_inner;
};

// Stands in for the team service: remembers what the user service told it.
class RecordingUserDataObserver final : public UserDataObserver {
public:
    void onUserDataChanged(const UserData& userData) override { received.append(userData); }
    void stopListening() override { ++stops; }

    QList<UserData> received;
    int stops = 0;
};

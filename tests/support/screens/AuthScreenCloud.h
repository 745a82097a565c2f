#pragma once

#include "cloud/CloudServices.h"
#include "cloud/local/LocalBackend.h"
#include "support/TestUtils.h"
#include "support/fakes/FaultInjector.h"

#include <memory>

// The embedded in-memory backend behind a fault injector, for the screens' tests: accounts to
// sign in with, slowed or failing calls, and the stored documents read back directly.
class AuthScreenCloud final {
public:
    cloud::CloudServices& services() { return *m_services; }
    cloud::Authentication& auth() { return m_services->auth(); }
    cloud::FaultInjector& faults() { return *m_faults; }

    // A new account, signed out again afterwards.
    void createAccount(const QString& email, const QString& password)
    {
        createAccountSignedIn(email, password);
        m_inner->auth().signOut();
    }
    void createAccountSignedIn(const QString& email, const QString& password)
    {
        TestUtils::await(m_inner->auth().createUser(email, password));
    }
    void signOut() { m_inner->auth().signOut(); }

    QList<cloud::DocumentSnapshot> documents(const QString& collection)
    {
        return m_inner->localBackend()->core().query(cloud::local::Actor::backend(), cloud::Query(collection));
    }

    // The same backend with another authentication client in front (it must outlive them).
    std::shared_ptr<cloud::CloudServices> servicesWith(cloud::Authentication& auth)
    {
        return std::make_shared<cloud::CloudServices>(std::shared_ptr<cloud::Authentication>(m_services, &auth),
            std::shared_ptr<cloud::Database>(m_services, &m_services->db()),
            std::shared_ptr<cloud::FileStorage>(m_services, &m_services->storage()),
            std::shared_ptr<cloud::Functions>(m_services, &m_services->functions()));
    }

private:
    std::shared_ptr<cloud::CloudServices> m_inner = cloud::CloudServices::createInMemory();
    std::shared_ptr<cloud::FaultInjector> m_faults = std::make_shared<cloud::FaultInjector>();
    std::shared_ptr<cloud::CloudServices> m_services = cloud::FaultInjector::wrap(m_inner, m_faults);
};

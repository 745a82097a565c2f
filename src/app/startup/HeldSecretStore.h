#pragma once

#include "platform/SecretStore.h"

#include <QObject>

// A secret store that holds every call until release(), then hands it to the real store. The
// start keeps the keyring (loading its client library and its D-Bus round trips) off the path
// to the first window this way: nothing there needs a secret, and a call made meanwhile (the
// stored API key's read) just finishes later.
class HeldSecretStore final : public QObject, public SecretStore {
    Q_OBJECT

public:
    // `store` must outlive this object.
    explicit HeldSecretStore(SecretStore& store, QObject* parent = nullptr);

    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<> writeSecret(QString key, QString value) override;
    QCoro::Task<> deleteSecret(QString key) override;

    // Lets the held calls and every later one through; again is harmless.
    void release();

signals:
    void released();

private:
    // Waits for release(); throws when this store goes first.
    QCoro::Task<> waitForRelease();

    SecretStore& m_store;
    bool m_released = false;
};

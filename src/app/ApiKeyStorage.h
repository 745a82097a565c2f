#pragma once

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <optional>

class SecretStore;

// The Gemini API key's place in the secret store: read once at start, written when the user's
// key differs from what the store holds, never over a key that could not be read. A key given
// in the environment wins: then the store is neither read nor written.
class ApiKeyStorage final : public QObject {
    Q_OBJECT

public:
    // `store` may be null (no store: nothing is read or written); it must outlive this object.
    ApiKeyStorage(SecretStore* store, std::optional<QString> environmentKey, QObject* parent = nullptr);

    const std::optional<QString>& environmentKey() const { return m_environmentKey; }
    // What the store holds, as far as we know: nothing while unknown (read pending or failed,
    // write unanswered).
    const std::optional<QString>& storedKey() const { return m_storedKey; }
    // True once the key has been read, or when it came from the environment.
    bool isKnown() const { return m_storedKey.has_value() || m_environmentKey.has_value(); }

    // Starts reading the store (nothing without a store or with an environment key); ends in
    // readFinished.
    void startRead();
    // Writes `key` unless it is empty or what the store already holds; logs and writes
    // nothing while the stored key is unknown.
    void save(const QString& key);

signals:
    // The read has ended; `succeeded` false: it failed (logged) and storedKey stays unknown.
    void readFinished(bool succeeded);

private:
    QCoro::Task<> read();
    QCoro::Task<> write(QString key);

    SecretStore* m_store;
    std::optional<QString> m_environmentKey;
    std::optional<QString> m_storedKey;
};

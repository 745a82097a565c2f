#include "app/ApiKeyStorage.h"

#include "common/AppLog.h"
#include "common/ErrorText.h"
#include "platform/SecretStore.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace {

// A task whose end nobody waits for; it keeps running after the handle is dropped.
void startDetached(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

} // namespace

ApiKeyStorage::ApiKeyStorage(SecretStore* store, std::optional<QString> environmentKey, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_environmentKey(std::move(environmentKey))
{
}

void ApiKeyStorage::startRead()
{
    if (m_environmentKey || !m_store)
        return;
    startDetached(read());
}

QCoro::Task<> ApiKeyStorage::readIfUnknown()
{
    if (isKnown() || !m_store)
        co_return;
    if (m_reading) {
        co_await qCoro(this, &ApiKeyStorage::readFinished);
        co_return;
    }
    co_await read();
}

QCoro::Task<> ApiKeyStorage::read()
{
    QPointer<ApiKeyStorage> self(this);
    m_reading = true;
    SecretStore* store = m_store;
    std::optional<QString> stored;
    QString failure;
    bool failed = false;
    QCoro::Task<std::optional<QString>> reading = store->readSecret(SecretStore::geminiApiKeyEntry);
    try {
        stored = co_await std::move(reading);
    } catch (const std::exception& error) {
        failed = true;
        failure = ErrorText::localizedDescription(error);
    }
    if (!self)
        co_return;
    m_reading = false;
    if (failed) {
        // Not the same as "no key": nothing may be written over a key we could not read.
        appLog(QStringLiteral("⚠️ キーチェーンからAPIキーを読み込めませんでした: ") + failure);
    } else {
        m_storedKey = stored.value_or(QString());
    }
    emit readFinished(!failed);
}

void ApiKeyStorage::save(const QString& key)
{
    if (m_environmentKey || !m_store)
        return;
    if (!m_storedKey) {
        appLog(QStringLiteral(
            "⚠️ APIキーを保存しませんでした: キーチェーンの内容を確認できません"));
        return;
    }
    // An empty field never erases a stored key.
    if (key.isEmpty() || key == *m_storedKey)
        return;
    startDetached(write(key));
}

QCoro::Task<> ApiKeyStorage::write(QString key)
{
    QPointer<ApiKeyStorage> self(this);
    SecretStore* store = m_store;
    // Unknown until the write has answered; a second save meanwhile must not race it.
    m_storedKey.reset();
    QString failure;
    bool failed = false;
    QCoro::Task<> writing = store->writeSecret(SecretStore::geminiApiKeyEntry, key);
    try {
        co_await std::move(writing);
    } catch (const std::exception& error) {
        failed = true;
        failure = ErrorText::localizedDescription(error);
    }
    if (!self)
        co_return;
    if (failed) {
        // A write that timed out may still land later: the stored key stays unknown.
        appLog(QStringLiteral("❌ APIキーの保存に失敗しました: ") + failure);
        co_return;
    }
    m_storedKey = key;
}

/*
 * Keeps one published UserData record in step with the signed-in account. Auth changes lead to
 * handleAuthStateChange(), which has loadUser() fetch or create the document and then start a
 * listener; its snapshots go through handleUserSnapshot() to setCurrentUserData(). The generation
 * number and m_signedInUid let results that belong to an earlier account be recognised and
 * ignored. Published snapshots also give the usage counter its stored month and start its queue.
 * None of this begins before initialize() is called.
 */
#include "services/UserService.h"

#include "common/AppConstants.h"
#include "common/AppLog.h"
#include "common/ErrorText.h"
#include "services/UserDataObserver.h"
#include "services/UserServiceError.h"

#include <QPointer>

namespace {

std::unique_ptr<UserService>& sharedSlot()
{
    static std::unique_ptr<UserService> instance;
    return instance;
}

const QString& usersCollection()
{
    return AppConstants::FirestoreCollection::users;
}

} // namespace

UserService::UserService(cloud::CloudServices& cloud, QObject* parent)
    : QObject(parent)
    , m_auth(cloud.auth())
    , m_db(cloud.db())
    , m_now([] { return QDateTime::currentDateTime(); })
    , m_usageCounter(m_db,
          UsageCounter::Account {
              [this] { return writableUserData(); },
              [this] { return m_currentUserData; },
              [this] { return m_now(); },
          })
{
    connect(&m_usageCounter, &UsageCounter::failed, this, [this](const QString& message) { setErrorMessage(message); });
}

UserService::~UserService()
{
    m_authListener.remove();
    stopUserListener();
}

UserService& UserService::shared()
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<UserService>(cloud::CloudServices::shared());
        // The process's uses outlive a run in which the server could not be reached.
        slot->m_usageCounter.useFile(PendingUsageCounts::defaultPath());
    }
    return *slot;
}

void UserService::installShared(std::unique_ptr<UserService> service)
{
    // Destroys the previous instance, so references obtained from shared() before this call are no
    // longer valid. After a null pointer, the next shared() creates a new service.
    sharedSlot() = std::move(service);
}

void UserService::initialize()
{
    if (m_isInitialized)
        return;
    m_isInitialized = true;

    QPointer<UserService> self(this);
    m_authListener = m_auth.addStateListener([self](const std::optional<cloud::AuthUser>& user) {
        if (!self)
            return;
        // Queued, so the change is handled in the service's own thread and after the auth callback
        // has returned.
        QMetaObject::invokeMethod(
            self.data(),
            [self, user] {
                if (self)
                    self->handleAuthStateChange(user);
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<> UserService::handleAuthStateChange(std::optional<cloud::AuthUser> user)
{
    // Each auth change takes a new number, which makes loads begun under an earlier one outdated.
    const quint64 generation = ++m_generation;
    m_signedInUid = user ? user->uid : QString();
    if (user) {
        // Another account: nothing of the previous one may stay published or keep arriving.
        if (m_listenedUid != user->uid)
            stopUserListener();
        if (m_currentUserData && m_currentUserData->uid != user->uid) {
            setCurrentUserData(std::nullopt);
            m_usageCounter.forgetStoredMonth();
        }
        co_await loadUser(user->uid, user->email.value_or(QString()), generation);
        co_return;
    }
    setCurrentUserData(std::nullopt);
    m_usageCounter.forgetStoredMonth();
    stopUserListener();
    if (m_observer)
        m_observer->stopListening();
}

QCoro::Task<> UserService::loadUser(QString uid, QString email, quint64 generation)
{
    QPointer<UserService> self(this);
    // The newest load owns the loading flag. If sign-in 4 overtakes load 3, load 3 leaves the flag
    // alone at its end. If change 4 is a sign-out, no new load starts, the number here stays 3,
    // and load 3 still clears the flag.
    m_loadingGeneration = generation;
    setLoading(true);
    setErrorMessage(std::nullopt);
    try {
        const cloud::DocumentSnapshot snapshot = co_await m_db.getDocument(usersCollection(), uid);
        if (!self)
            co_return;
        // A missing document means a new account. If creating it throws, the handler below reports
        // the error and no listener is started.
        if (!snapshot.exists && isCurrent(generation)) {
            co_await createUser(UserData(uid, email, m_now()));
            if (!self)
                co_return;
        }
        // A load overtaken by a later sign-in or sign-out must not follow the old account.
        if (isCurrent(generation))
            startListening(uid);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        appLog(QStringLiteral("❌ ユーザーデータ取得エラー: ") + ErrorText::defaultDescription(error));
        if (isCurrent(generation)) {
            setErrorMessage(
                QStringLiteral("ユーザーデータの取得に失敗しました: ") + ErrorText::localizedDescription(error));
        }
    }
    if (m_loadingGeneration == generation)
        setLoading(false);
}

QCoro::Task<> UserService::createUser(UserData user)
{
    // Awaited, so that an account never goes on silently without its document.
    co_await m_db.setDocument(usersCollection(), user.uid, user.encode());
    appLog(QStringLiteral("✅ 新規ユーザー作成: ") + user.email);
}

void UserService::startListening(const QString& uid)
{
    stopUserListener();
    QPointer<UserService> self(this);
    // Set after stopUserListener(), which clears it.
    m_listenedUid = uid;
    m_userListener = m_db.addDocumentListener(usersCollection(), uid,
        [self, uid](
            const std::optional<cloud::DocumentSnapshot>& snapshot, const std::optional<cloud::CloudError>& error) {
            if (self)
                self->handleUserSnapshot(snapshot, error, uid);
        });
}

void UserService::stopUserListener()
{
    // May be called with no listener active; the uid is cleared either way.
    if (m_userListener) {
        m_userListener->remove();
        m_userListener.reset();
    }
    m_listenedUid.clear();
}

void UserService::handleUserSnapshot(const std::optional<cloud::DocumentSnapshot>& snapshot,
    const std::optional<cloud::CloudError>& error, const QString& uid)
{
    QPointer<UserService> self(this);
    // Each published change runs as its own main-thread step, and only while the account it
    // belongs to is still the signed-in one.
    auto publish = [self, uid](auto change) {
        // The account is compared when the queued step runs, not when it is posted, because a
        // sign-out or switch can come in between.
        QMetaObject::invokeMethod(
            self.data(),
            [self, uid, change] {
                if (self && self->m_signedInUid == uid)
                    change(*self);
            },
            Qt::QueuedConnection);
    };

    // The record published last stays in place; only the message changes.
    if (error) {
        const QString message = QStringLiteral("データの監視エラー: ") + error->localizedDescription();
        publish([message](UserService& service) { service.setErrorMessage(message); });
        return;
    }
    if (!snapshot || !snapshot->exists) {
        publish([](UserService& service) {
            service.setCurrentUserData(std::nullopt);
            service.m_usageCounter.forgetStoredMonth();
        });
        return;
    }
    RecordDecodeError decodeError;
    std::optional<UserData> decoded = UserData::decode(snapshot->data, &decodeError);
    // An unreadable document is only logged, and the previous record stays published.
    if (!decoded) {
        appLog(QStringLiteral("❌ ユーザーデータのデコードエラー: ") + decodeError.description());
        return;
    }
    // Taken before the reset, which overwrites it. Example: the document holds 12 uses for
    // "2024-04" and it is now May. The published copy shows 0 for "2024-05", but the counter is
    // told "2024-04" and so writes a fresh 1 instead of raising 12 to 13.
    const QString storedMonth = decoded->usageResetMonth;
    decoded->resetMonthlyUsageIfNeeded(m_now());
    const UserData published = *decoded;
    publish([published, storedMonth](UserService& service) {
        // Month and record must both be set before sendPending() below, since the counter reads
        // them to choose the account and the kind of write.
        service.m_usageCounter.setStoredMonth(storedMonth);
        service.setCurrentUserData(published);
        if (service.m_observer)
            service.m_observer->onUserDataChanged(published);
        // The server answers again (or the account is back): uses it could not take go now.
        service.m_usageCounter.sendPending();
    });
}

std::optional<UserData> UserService::writableUserData() const
{
    // The published record can lag behind an account switch, so its uid is compared with the
    // account the auth service names right now.
    const std::optional<cloud::AuthUser> signedIn = m_auth.currentUser();
    if (!m_currentUserData || !signedIn || signedIn->uid != m_currentUserData->uid)
        return std::nullopt;
    return m_currentUserData;
}

// Throws to the awaiting caller when there is no writable record, and passes database errors on as
// well. The published record is not changed here; the new values come back through the listener.
QCoro::Task<> UserService::updateUserFields(cloud::FieldUpdates fields, QString logText)
{
    const std::optional<UserData> user = writableUserData();
    if (!user)
        throw UserServiceError(UserServiceError::Kind::noUserData);
    fields.insert(UserData::Key::updatedAt, cloud::Value(m_now()));
    co_await m_db.updateDocument(usersCollection(), user->uid, std::move(fields));
    appLog(QStringLiteral("✅ ") + logText);
}

void UserService::setCurrentUserData(const std::optional<UserData>& data)
{
    // Compares all fields, updatedAt included, so a repeated snapshot with the same content emits
    // no signal.
    if (m_currentUserData == data)
        return;
    m_currentUserData = data;
    emit currentUserDataChanged();
}

void UserService::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged(loading);
}

void UserService::setErrorMessage(const std::optional<QString>& message)
{
    // The same message twice in a row is signalled once; an empty optional clears it.
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

QCoro::Task<bool> UserService::incrementUsage()
{
    // Hands on the counter's own task, so the use is already queued when this returns, even if the
    // caller does not await it.
    return m_usageCounter.increment();
}

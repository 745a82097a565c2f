#include "services/UserService.h"

#include "common/AppConstants.h"
#include "common/AppLog.h"
#include "common/ErrorText.h"
#include "common/Formatters.h"
#include "services/TeamData.h"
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

const QString kNoUserData = QStringLiteral("ユーザーデータがありません");

// The date's default textual form of the log line: UTC, then "+0000".
QString utcText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace

UserService::UserService(cloud::CloudServices& cloud, QObject* parent)
    : QObject(parent)
    , m_auth(cloud.auth())
    , m_db(cloud.db())
    , m_now([] { return QDateTime::currentDateTime(); })
{
}

UserService::~UserService()
{
    m_authListener.remove();
    stopUserListener();
}

UserService& UserService::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<UserService>(cloud::CloudServices::shared());
    return *slot;
}

void UserService::installShared(std::unique_ptr<UserService> service)
{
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
        QMetaObject::invokeMethod(self.data(), [self, user] {
            if (self)
                self->handleAuthStateChange(user);
        }, Qt::QueuedConnection);
    });
}

QCoro::Task<> UserService::handleAuthStateChange(std::optional<cloud::AuthUser> user)
{
    const quint64 generation = ++m_generation;
    m_signedInUid = user ? user->uid : QString();
    if (user) {
        // Another account: nothing of the previous one may stay published or keep arriving.
        if (m_listenedUid != user->uid)
            stopUserListener();
        if (m_currentUserData && m_currentUserData->uid != user->uid) {
            setCurrentUserData(std::nullopt);
            m_storedUsageResetMonth.clear();
        }
        co_await loadUser(user->uid, user->email.value_or(QString()), generation);
        co_return;
    }
    setCurrentUserData(std::nullopt);
    m_storedUsageResetMonth.clear();
    stopUserListener();
    if (m_observer)
        m_observer->stopListening();
}

QCoro::Task<> UserService::loadUser(QString uid, QString email, quint64 generation)
{
    QPointer<UserService> self(this);
    m_loadingGeneration = generation;
    setLoading(true);
    setErrorMessage(std::nullopt);
    try {
        const cloud::DocumentSnapshot snapshot = co_await m_db.getDocument(usersCollection(), uid);
        if (!self)
            co_return;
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
            setErrorMessage(QStringLiteral("ユーザーデータの取得に失敗しました: ")
                            + ErrorText::localizedDescription(error));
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
    m_listenedUid = uid;
    m_userListener = m_db.addDocumentListener(
        usersCollection(), uid,
        [self, uid](const std::optional<cloud::DocumentSnapshot>& snapshot,
                    const std::optional<cloud::CloudError>& error) {
            if (self)
                self->handleUserSnapshot(snapshot, error, uid);
        });
}

void UserService::stopUserListener()
{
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
        QMetaObject::invokeMethod(self.data(), [self, uid, change] {
            if (self && self->m_signedInUid == uid)
                change(*self);
        }, Qt::QueuedConnection);
    };

    if (error) {
        const QString message = QStringLiteral("データの監視エラー: ") + error->localizedDescription();
        publish([message](UserService& service) { service.setErrorMessage(message); });
        return;
    }
    if (!snapshot || !snapshot->exists) {
        publish([](UserService& service) {
            service.setCurrentUserData(std::nullopt);
            service.m_storedUsageResetMonth.clear();
        });
        return;
    }
    RecordDecodeError decodeError;
    std::optional<UserData> decoded = UserData::decode(snapshot->data, &decodeError);
    if (!decoded) {
        appLog(QStringLiteral("❌ ユーザーデータのデコードエラー: ") + decodeError.description());
        return;
    }
    const QString storedMonth = decoded->usageResetMonth;
    decoded->resetMonthlyUsageIfNeeded(m_now());
    const UserData published = *decoded;
    publish([published, storedMonth](UserService& service) {
        service.m_storedUsageResetMonth = storedMonth;
        service.setCurrentUserData(published);
        if (service.m_observer)
            service.m_observer->onUserDataChanged(published);
    });
}

std::optional<UserData> UserService::writableUserData() const
{
    const std::optional<cloud::AuthUser> signedIn = m_auth.currentUser();
    if (!m_currentUserData || !signedIn || signedIn->uid != m_currentUserData->uid)
        return std::nullopt;
    return m_currentUserData;
}

QCoro::Task<> UserService::updateUserFields(cloud::FieldUpdates fields, QString logText)
{
    const std::optional<UserData> user = writableUserData();
    if (!user)
        throw UserServiceError(UserServiceError::Kind::noUserData);
    fields.insert(UserData::Key::updatedAt, cloud::Value(m_now()));
    co_await m_db.updateDocument(usersCollection(), user->uid, std::move(fields));
    appLog(QStringLiteral("✅ ") + logText);
}

QCoro::Task<> UserService::updateLanguage(QString language)
{
    const QString logText = QStringLiteral("表示言語更新: ") + language;
    // WORKAROUND: g++ 12 rejects a braced map built inside a co_await expression.
    cloud::FieldUpdates fields;
    fields.insert(UserData::Key::selectedLanguage, language);
    co_await updateUserFields(std::move(fields), logText);
}

QCoro::Task<> UserService::updateReplyTone(QString tone)
{
    const QString logText = QStringLiteral("返信トーン更新: ") + tone;
    // WORKAROUND: g++ 12 rejects a braced map built inside a co_await expression.
    cloud::FieldUpdates fields;
    fields.insert(UserData::Key::replyTone, tone);
    co_await updateUserFields(std::move(fields), logText);
}

QCoro::Task<> UserService::updateTriggerKey(QString triggerKey)
{
    const QString logText = QStringLiteral("トリガーキー更新: ") + triggerKey;
    // WORKAROUND: g++ 12 rejects a braced map built inside a co_await expression.
    cloud::FieldUpdates fields;
    fields.insert(UserData::Key::triggerKey, triggerKey);
    co_await updateUserFields(std::move(fields), logText);
}

void UserService::setCurrentUserData(const std::optional<UserData>& data)
{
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
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

// The usage counters: one reply counted per call, in the team's period counter for a team
// member, else in the user's own monthly counter.

QCoro::Task<bool> UserService::incrementUsage()
{
    const std::optional<UserData> user = writableUserData();
    if (!user) {
        setErrorMessage(kNoUserData);
        co_return false;
    }
    if (user->teamId)
        co_return co_await incrementTeamUsage(*user, *user->teamId);
    co_return co_await incrementPersonalUsage(*user);
}

bool UserService::mayCountFor(const QString& uid)
{
    const std::optional<UserData> user = writableUserData();
    if (user && user->uid == uid)
        return true;
    setErrorMessage(kNoUserData);
    return false;
}

QCoro::Task<bool> UserService::incrementTeamUsage(UserData user, QString teamId)
{
    if (!mayCountFor(user.uid))
        co_return false;
    QPointer<UserService> self(this);
    const QString teams = AppConstants::FirestoreCollection::teams;
    try {
        const cloud::DocumentSnapshot snapshot = co_await m_db.getDocument(teams, teamId);
        if (!self)
            co_return false;
        const std::optional<TeamData> team = snapshot.exists ? TeamData::decode(snapshot.data) : std::nullopt;
        if (!team) {
            setErrorMessage(QStringLiteral("チームデータの取得に失敗しました"));
            co_return false;
        }
        // The account may have changed while the team was read.
        if (!mayCountFor(user.uid))
            co_return false;

        const QDateTime now = m_now();
        const QDateTime next = team->nextPeriodStart();
        cloud::FieldUpdates updates;
        updates.insert(TeamData::Key::updatedAt, cloud::Value(now));
        if (now >= next) {
            updates.insert(TeamData::Key::totalUsageCount, qint64(1));
            updates.insert(TeamData::Key::currentPeriodStart, cloud::Value(next));
            co_await m_db.updateDocument(teams, teamId, std::move(updates));
            appLog(QStringLiteral("✅ チーム利用回数リセット＆更新: 1 (新しい課金期間開始: ") + utcText(next)
                   + QStringLiteral(")"));
        } else {
            updates.insert(TeamData::Key::totalUsageCount, cloud::FieldValue::increment(qint64(1)));
            co_await m_db.updateDocument(teams, teamId, std::move(updates));
            appLog(QStringLiteral("✅ チーム利用回数更新: ") + QString::number(team->totalUsageCount + 1));
        }
        co_return true;
    } catch (const std::exception& error) {
        if (!self)
            co_return false;
        setErrorMessage(QStringLiteral("チーム利用回数の更新に失敗しました"));
        appLog(QStringLiteral("❌ チーム利用回数更新エラー: ") + ErrorText::defaultDescription(error));
        co_return false;
    }
}

QCoro::Task<bool> UserService::incrementPersonalUsage(UserData user)
{
    if (!mayCountFor(user.uid))
        co_return false;
    QPointer<UserService> self(this);
    const QDateTime now = m_now();
    const QString month = yearMonthFormatter(now);
    // The published copy may already show the new month with 0 while the document still
    // counts an old month: incrementing then would add to the old month's count.
    const QString storedMonth = m_storedUsageResetMonth.isEmpty() ? user.usageResetMonth : m_storedUsageResetMonth;
    cloud::FieldUpdates updates;
    if (month == storedMonth) {
        updates.insert(UserData::Key::usageCount, cloud::FieldValue::increment(qint64(1)));
    } else {
        updates.insert(UserData::Key::usageCount, qint64(1));
        updates.insert(UserData::Key::usageResetMonth, month);
    }
    updates.insert(UserData::Key::updatedAt, cloud::Value(now));
    try {
        co_await m_db.updateDocument(AppConstants::FirestoreCollection::users, user.uid, std::move(updates));
    } catch (const std::exception& error) {
        if (!self)
            co_return false;
        setErrorMessage(QStringLiteral("利用回数の更新に失敗しました"));
        appLog(QStringLiteral("❌ 利用回数更新エラー: ") + ErrorText::defaultDescription(error));
        co_return false;
    }
    if (!self)
        co_return true;
    // A second reply before the next snapshot arrives must add to the month just written.
    if (m_currentUserData && m_currentUserData->uid == user.uid)
        m_storedUsageResetMonth = month;
    appLog(QStringLiteral("✅ 利用回数更新: ") + QString::number(user.usageCount + 1));
    co_return true;
}

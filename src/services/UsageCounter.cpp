#include "services/UsageCounter.h"

#include "common/AppConstants.h"
#include "common/AppLog.h"
#include "common/ErrorText.h"
#include "common/Formatters.h"
#include "services/TeamData.h"

#include <QPointer>

namespace {

const QString kNoUserData = QStringLiteral("ユーザーデータがありません");

} // namespace

UsageCounter::UsageCounter(cloud::Database& db, Account account, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_account(std::move(account))
{
}

QCoro::Task<bool> UsageCounter::increment()
{
    const std::optional<UserData> user = m_account.writableUserData();
    if (!user) {
        emit failed(kNoUserData);
        co_return false;
    }
    if (!user->teamId)
        co_return co_await incrementPersonal(*user);
    // The team's statistics are built from the members' own monthly counts, so a member's
    // reply counts there too. The member's count goes first: the team change that follows
    // makes every member's app load the member documents again, and they must find it.
    QPointer<UsageCounter> self(this);
    const bool personal = co_await incrementPersonal(*user);
    if (!self)
        co_return false;
    const bool team = co_await incrementTeam(*user, *user->teamId);
    co_return personal&& team;
}

bool UsageCounter::mayCountFor(const QString& uid)
{
    const std::optional<UserData> user = m_account.writableUserData();
    if (user && user->uid == uid)
        return true;
    emit failed(kNoUserData);
    return false;
}

QCoro::Task<bool> UsageCounter::incrementTeam(UserData user, QString teamId)
{
    if (!mayCountFor(user.uid))
        co_return false;
    QPointer<UsageCounter> self(this);
    const QString teams = AppConstants::FirestoreCollection::teams;
    try {
        const cloud::DocumentSnapshot snapshot = co_await m_db.getDocument(teams, teamId);
        if (!self)
            co_return false;
        const std::optional<TeamData> team = snapshot.exists ? TeamData::decode(snapshot.data) : std::nullopt;
        if (!team) {
            emit failed(QStringLiteral("チームデータの取得に失敗しました"));
            co_return false;
        }
        // The account may have changed while the team was read.
        if (!mayCountFor(user.uid))
            co_return false;

        const QDateTime now = m_account.now();
        const QDateTime next = team->nextPeriodStart();
        cloud::FieldUpdates updates;
        updates.insert(TeamData::Key::updatedAt, cloud::Value(now));
        if (now >= next) {
            updates.insert(TeamData::Key::totalUsageCount, qint64(1));
            updates.insert(TeamData::Key::currentPeriodStart, cloud::Value(next));
            co_await m_db.updateDocument(teams, teamId, std::move(updates));
            appLog(QStringLiteral("✅ チーム利用回数リセット＆更新: 1 (新しい課金期間開始: ") + utcLogDateFormatter(next)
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
        emit failed(QStringLiteral("チーム利用回数の更新に失敗しました"));
        appLog(QStringLiteral("❌ チーム利用回数更新エラー: ") + ErrorText::defaultDescription(error));
        co_return false;
    }
}

QCoro::Task<bool> UsageCounter::incrementPersonal(UserData user)
{
    if (!mayCountFor(user.uid))
        co_return false;
    QPointer<UsageCounter> self(this);
    const QDateTime now = m_account.now();
    const QString month = yearMonthFormatter(now);
    // The published copy may already show the new month with 0 while the document still
    // counts an old month: incrementing then would add to the old month's count.
    const QString storedMonth = m_storedMonth.isEmpty() ? user.usageResetMonth : m_storedMonth;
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
        emit failed(QStringLiteral("利用回数の更新に失敗しました"));
        appLog(QStringLiteral("❌ 利用回数更新エラー: ") + ErrorText::defaultDescription(error));
        co_return false;
    }
    if (!self)
        co_return true;
    // A second reply before the next snapshot arrives must add to the month just written.
    const std::optional<UserData> published = m_account.publishedUserData();
    if (published && published->uid == user.uid)
        m_storedMonth = month;
    appLog(QStringLiteral("✅ 利用回数更新: ") + QString::number(user.usageCount + 1));
    co_return true;
}

/*
 * Sends queued uses to the database one at a time. increment() files a use and a promise under one
 * id, sendPending() starts drain(), and drain() passes the signed-in account's uses to send(),
 * which tries the personal write and then the team write. Both go through commit(), which turns an
 * exception into an Outcome. An unreachable outcome stops the run and arms the retry timer.
 * Coroutines that need members after a wait hold a QPointer and test it first, because the counter
 * may be destroyed meanwhile.
 */
#include "services/UsageCounter.h"

#include "cloud/wire/IdempotencyKey.h"
#include "common/AppConstants.h"
#include "common/AppLog.h"
#include "common/ErrorText.h"
#include "common/Formatters.h"
#include "services/TeamData.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <algorithm>

namespace {

const QString kNoUserData = QStringLiteral("ユーザーデータがありません");
const QString kPersonalFailed = QStringLiteral("利用回数の更新に失敗しました");
const QString kTeamFailed = QStringLiteral("チーム利用回数の更新に失敗しました");

// Rebuilt for each attempt from the stored operations and the stored key, so a resend carries the
// same content. A set takes its content from data, an update from updates.
cloud::WriteBatch batchOf(const PendingUsageCount::Write& write)
{
    cloud::WriteBatch batch;
    for (const cloud::WriteOperation& operation : write.operations) {
        switch (operation.kind) {
        case cloud::WriteOperation::Kind::set:
            batch.set(operation.collection, operation.id, operation.data);
            break;
        case cloud::WriteOperation::Kind::update:
            batch.update(operation.collection, operation.id, operation.updates);
            break;
        case cloud::WriteOperation::Kind::remove:
            batch.remove(operation.collection, operation.id);
            break;
        }
    }
    batch.setIdempotencyKey(write.key);
    return batch;
}

} // namespace

UsageCounter::UsageCounter(cloud::Database& db, Account account, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_account(std::move(account))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &UsageCounter::sendPending);
}

UsageCounter::~UsageCounter()
{
    // keys() returns a copy, so answer() can take entries out of m_waiting during the loop. The
    // uses themselves stay in m_pending.
    for (const QString& id : m_waiting.keys())
        answer(id, false);
}

void UsageCounter::answer(const QString& id, bool counted)
{
    // take() removes the entry, so a promise is answered at most once. A use left by a previous
    // run has no entry, and the null pointer ends the call.
    const std::shared_ptr<QPromise<bool>> promise = m_waiting.take(id);
    if (!promise)
        return;
    promise->addResult(counted);
    promise->finish();
}

void UsageCounter::useFile(const QString& path)
{
    m_pending.useFile(path);
}

QCoro::Task<bool> UsageCounter::increment()
{
    const std::optional<UserData> user = m_account.writableUserData();
    if (!user) {
        emit failed(kNoUserData);
        co_return false;
    }
    PendingUsageCount count;
    count.id = cloud::wire::IdempotencyKey::generate();
    count.uid = user->uid;
    // Team and time are fixed at the call: a use made on 31 May but first sent on 1 June is still
    // treated as a May use, for the team the user had then.
    count.teamId = user->teamId;
    count.at = m_account.now();
    // Queued before the first wait: uses are counted in the order of the calls.
    m_pending.append(count);
    // Answered once, whenever the use is counted, dropped or left queued for later (possibly
    // before the wait below begins).
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> outcome = promise->future();
    // Must be in place before sendPending(), because drain() looks the promise up here when it has
    // an outcome.
    m_waiting.insert(count.id, promise);
    sendPending();
    const bool counted = co_await outcome;
    co_return counted;
}

void UsageCounter::sendPending()
{
    // A use added during a run needs no second run: drain() searches the queue afresh each round
    // and finds it. Two runs at once could send the same use side by side.
    if (m_draining || m_pending.counts().isEmpty())
        return;
    QCoro::connect(drain(), this, [] {});
}

QCoro::Task<> UsageCounter::drain()
{
    m_draining = true;
    m_retry.stop();
    QPointer<UsageCounter> self(this);
    bool unreachable = false;
    for (;;) {
        // Only the signed-in account's own uses can be sent; another's wait for its sign-in.
        const std::optional<UserData> user = m_account.writableUserData();
        const QList<PendingUsageCount>& counts = m_pending.counts();
        const auto next = std::find_if(counts.cbegin(), counts.cend(),
            [&](const PendingUsageCount& count) { return user && count.uid == user->uid; });
        if (next == counts.cend())
            break;
        // Copied, since the queue can change while send() waits and next may then point at nothing
        // valid.
        const QString id = next->id;
        const Outcome outcome = co_await send(id);
        if (!self)
            co_return;
        if (outcome == Outcome::unreachable) {
            // Ends the round, so that later uses are not sent ahead of this one.
            unreachable = true;
            break;
        }
        // Dropped uses leave the queue too; otherwise the search above would pick the same one
        // again and again.
        m_pending.remove(id);
        answer(id, outcome == Outcome::counted);
    }
    m_draining = false;
    // A caller still waiting hears that its use is not counted yet (it stays queued).
    for (const QString& id : m_waiting.keys())
        answer(id, false);
    if (unreachable)
        retryLater();
    else
        m_nextWait = std::chrono::milliseconds(0);
}

void UsageCounter::retryLater()
{
    // With the default waits, failed rounds are followed by 5, 10, 20, 40, 80 and 160 seconds,
    // then by 300, because 320 is cut to the last value. A round without an unreachable outcome
    // sets the wait back to 0, which restarts the series.
    m_nextWait = m_nextWait.count() == 0 ? m_retryWaits.first : std::min(m_nextWait * 2, m_retryWaits.last);
    m_retry.start(m_nextWait);
}

QCoro::Task<UsageCounter::Outcome> UsageCounter::send(QString id)
{
    QPointer<UsageCounter> self(this);
    std::optional<PendingUsageCount> count = m_pending.find(id);
    bool counted = true;
    if (!count->personalDone) {
        const Outcome personal = co_await incrementPersonalUsage(*count);
        if (!self || personal == Outcome::unreachable)
            co_return Outcome::unreachable;
        // Read again, because incrementPersonalUsage() stored its decided write through its own
        // copy. Updating from the older copy would erase that write.
        count = m_pending.find(id);
        // Set for a dropped write as well, so a retry needed for the team write does not send the
        // personal one again.
        count->personalDone = true;
        m_pending.update(*count);
        counted = personal == Outcome::counted;
    }
    if (count->teamId && !count->teamDone) {
        const Outcome team = co_await incrementTeamUsage(*count);
        if (!self || team == Outcome::unreachable)
            co_return Outcome::unreachable;
        counted = counted && team == Outcome::counted;
    }
    co_return counted ? Outcome::counted : Outcome::dropped;
}

// Asked again before each counter is written, since the account can change during a wait. Callers
// turn false into unreachable, which keeps the use queued.
bool UsageCounter::mayCountFor(const QString& uid)
{
    const std::optional<UserData> user = m_account.writableUserData();
    if (user && user->uid == uid)
        return true;
    emit failed(kNoUserData);
    return false;
}

// m_storedMonth carries no uid, so it fits the given one only because the owner clears it when the
// account changes.
QString UsageCounter::storedMonthFor(const QString& uid) const
{
    // The published copy may already show the new month with 0 while the document still
    // counts an old month: incrementing then would add to the old month's count.
    if (!m_storedMonth.isEmpty())
        return m_storedMonth;
    const std::optional<UserData> published = m_account.publishedUserData();
    return published && published->uid == uid ? published->usageResetMonth : QString();
}

bool UsageCounter::isOfAPastMonth(const PendingUsageCount& count) const
{
    // Kept until after the month turned, by when the document counts a later month: that use's
    // counter is gone. Had an earlier attempt arrived, it was counted there; had none, the month
    // is over all the same. Writing it now would add to the new month or take the document back.
    const QString month = yearMonthFormatter(count.at);
    const QString storedMonth = storedMonthFor(count.uid);
    // Months are "yyyy-MM" texts, so < orders them by time. In May, a use of "2024-04" is past
    // once the document stores "2024-05"; while it still stores "2024-04", the use can be added
    // there.
    return yearMonthFormatter(m_account.now()) != month && !storedMonth.isEmpty() && month < storedMonth;
}

PendingUsageCount::Write UsageCounter::decidePersonalWrite(const PendingUsageCount& count) const
{
    const std::optional<UserData> published = m_account.publishedUserData();
    const bool own = published && published->uid == count.uid;
    const QString month = yearMonthFormatter(count.at);
    const QString storedMonth = storedMonthFor(count.uid);
    cloud::FieldUpdates updates;
    // With "2024-05" stored, a May use adds 1. With "2024-04" stored, it sets the count to 1 and
    // the month to "2024-05", so April's total is not carried over.
    if (month == storedMonth) {
        updates.insert(UserData::Key::usageCount, cloud::FieldValue::increment(qint64(1)));
    } else {
        updates.insert(UserData::Key::usageCount, qint64(1));
        updates.insert(UserData::Key::usageResetMonth, month);
    }
    updates.insert(UserData::Key::updatedAt, cloud::Value(m_account.now()));
    PendingUsageCount::Write write;
    // The suffix keeps the two writes of one use apart: id "a" gives "a-user" here and "a-team"
    // for the team.
    write.key = count.id + QStringLiteral("-user");
    write.operations.append({ cloud::WriteOperation::Kind::update, AppConstants::FirestoreCollection::users, count.uid,
        {}, std::move(updates) });
    write.confirmedLog = QStringLiteral("✅ 利用回数更新: ") + QString::number(own ? published->usageCount + 1 : 1);
    return write;
}

QCoro::Task<UsageCounter::Outcome> UsageCounter::incrementPersonalUsage(PendingUsageCount count)
{
    if (!mayCountFor(count.uid))
        co_return Outcome::unreachable;
    // Tested on every attempt, even for a write decided earlier, because the month can turn while
    // the use waits in the queue.
    if (isOfAPastMonth(count)) {
        appLog(QStringLiteral("⚠️ 過ぎた月の利用回数は数えません: ") + yearMonthFormatter(count.at));
        co_return Outcome::dropped;
    }
    if (!count.personal) {
        count.personal = decidePersonalWrite(count);
        // Decided once: every later attempt sends exactly this write with this key.
        m_pending.update(count);
    }
    QPointer<UsageCounter> self(this);
    const QString month = yearMonthFormatter(count.at);
    const Outcome outcome = co_await commit(*count.personal, kPersonalFailed, QStringLiteral("❌ 利用回数更新エラー: "));
    if (!self || outcome != Outcome::counted)
        co_return outcome;
    // A second reply before the next snapshot arrives must add to the month just written.
    const std::optional<UserData> published = m_account.publishedUserData();
    // Example: "2024-04" is stored and two May uses follow. The first sets the count to 1; with
    // "2024-05" remembered here, the second adds 1 instead of setting 1 again. The uid is compared
    // because the account may have changed during the commit.
    if (published && published->uid == count.uid)
        m_storedMonth = month;
    appLog(count.personal->confirmedLog);
    co_return Outcome::counted;
}

QCoro::Task<UsageCounter::Outcome> UsageCounter::incrementTeamUsage(PendingUsageCount count)
{
    if (!mayCountFor(count.uid))
        co_return Outcome::unreachable;
    QPointer<UsageCounter> self(this);
    const QString teams = AppConstants::FirestoreCollection::teams;
    // The team is read first because its period decides between a fresh count and an addition. A
    // retry with a decided write skips the read, so that choice stays the same even if the period
    // turns in between.
    if (!count.team) {
        cloud::DocumentSnapshot snapshot;
        try {
            snapshot = co_await m_db.getDocument(teams, *count.teamId);
        } catch (const std::exception& error) {
            if (!self)
                co_return Outcome::unreachable;
            emit failed(kTeamFailed);
            appLog(QStringLiteral("❌ チーム利用回数更新エラー: ") + ErrorText::defaultDescription(error));
            const auto* cloudError = dynamic_cast<const cloud::CloudError*>(&error);
            co_return cloudError && cloudError->isTransient() ? Outcome::unreachable : Outcome::dropped;
        }
        if (!self)
            co_return Outcome::unreachable;
        const std::optional<TeamData> team = snapshot.exists ? TeamData::decode(snapshot.data) : std::nullopt;
        if (!team) {
            emit failed(QStringLiteral("チームデータの取得に失敗しました"));
            co_return Outcome::dropped;
        }
        // The account may have changed while the team was read.
        if (!mayCountFor(count.uid))
            co_return Outcome::unreachable;

        const QDateTime next = team->nextPeriodStart();
        cloud::FieldUpdates updates;
        updates.insert(TeamData::Key::updatedAt, cloud::Value(m_account.now()));
        PendingUsageCount::Write write;
        // If next is 1 June 00:00, a use at exactly that instant opens the new period with a count
        // of 1, and one a second earlier adds to the running total. The time of the use is
        // compared, not the time of sending.
        if (count.at >= next) {
            updates.insert(TeamData::Key::totalUsageCount, qint64(1));
            updates.insert(TeamData::Key::currentPeriodStart, cloud::Value(next));
            write.confirmedLog = QStringLiteral("✅ チーム利用回数リセット＆更新: 1 (新しい課金期間開始: ")
                + utcLogDateFormatter(next) + QStringLiteral(")");
        } else {
            updates.insert(TeamData::Key::totalUsageCount, cloud::FieldValue::increment(qint64(1)));
            write.confirmedLog = QStringLiteral("✅ チーム利用回数更新: ") + QString::number(team->totalUsageCount + 1);
        }
        write.key = count.id + QStringLiteral("-team");
        write.operations.append({ cloud::WriteOperation::Kind::update, teams, *count.teamId, {}, std::move(updates) });
        count.team = write;
        m_pending.update(count);
    }
    const Outcome outcome = co_await commit(*count.team, kTeamFailed, QStringLiteral("❌ チーム利用回数更新エラー: "));
    if (!self || outcome != Outcome::counted)
        co_return outcome;
    appLog(count.team->confirmedLog);
    co_return Outcome::counted;
}

QCoro::Task<UsageCounter::Outcome> UsageCounter::commit(
    PendingUsageCount::Write write, QString failure, QString logPrefix)
{
    QPointer<UsageCounter> self(this);
    try {
        co_await m_db.commit(batchOf(write));
        // Also reached when the counter was destroyed during the wait, so callers test self before
        // they touch members.
        co_return Outcome::counted;
    } catch (const std::exception& error) {
        if (!self)
            co_return Outcome::unreachable;
        emit failed(failure);
        appLog(logPrefix + ErrorText::defaultDescription(error));
        // Out of reach (or busy): the same write goes again later. A refusal would only be
        // refused again.
        const auto* cloudError = dynamic_cast<const cloud::CloudError*>(&error);
        co_return cloudError && cloudError->isTransient() ? Outcome::unreachable : Outcome::dropped;
    }
}

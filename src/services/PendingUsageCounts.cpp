/*
 * Holds the list in memory and mirrors it to a JSON file. useFile loads the list and remembers the
 * path; append, update and remove change the list and then call save, which rewrites the whole
 * file. The functions in the anonymous namespace translate between a count and its JSON object, so
 * a key renamed in one direction must be renamed in the other. While no path is set, save returns
 * at once.
 */
#include "services/PendingUsageCounts.h"

#include "cloud/CloudError.h"
#include "cloud/wire/WireJson.h"
#include "common/AppLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

using cloud::wire::WireJson;

const QString countsKey = QStringLiteral("counts");

// Null stands for "not decided yet", which keeps an undecided write apart from a decided one whose
// operation list is empty.
QJsonValue writeToJson(const std::optional<PendingUsageCount::Write>& write)
{
    if (!write)
        return QJsonValue::Null;
    QJsonArray operations;
    for (const cloud::WriteOperation& operation : write->operations)
        operations.append(WireJson::fromWrite(operation));
    return QJsonObject { { QStringLiteral("key"), write->key }, { QStringLiteral("writes"), operations },
        { QStringLiteral("confirmedLog"), write->confirmedLog } };
}

// Anything but an object, an absent key included, reads as "not decided yet".
std::optional<PendingUsageCount::Write> writeFromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    PendingUsageCount::Write write;
    write.key = json[QStringLiteral("key")].toString();
    write.confirmedLog = json[QStringLiteral("confirmedLog")].toString();
    for (const QJsonValue& operation : json[QStringLiteral("writes")].toArray())
        write.operations.append(WireJson::toWrite(operation));
    return write;
}

// The time goes out as milliseconds since the epoch: the instant survives a reload, but the time
// zone of `at` does not, and fromJson returns it in local time.
QJsonObject toJson(const PendingUsageCount& count)
{
    return QJsonObject {
        { QStringLiteral("id"), count.id },
        { QStringLiteral("uid"), count.uid },
        { QStringLiteral("teamId"), count.teamId ? QJsonValue(*count.teamId) : QJsonValue() },
        { QStringLiteral("at"), count.at.toMSecsSinceEpoch() },
        { QStringLiteral("personal"), writeToJson(count.personal) },
        { QStringLiteral("personalDone"), count.personalDone },
        { QStringLiteral("team"), writeToJson(count.team) },
        { QStringLiteral("teamDone"), count.teamDone },
    };
}

PendingUsageCount fromJson(const QJsonObject& json)
{
    PendingUsageCount count;
    count.id = json[QStringLiteral("id")].toString();
    count.uid = json[QStringLiteral("uid")].toString();
    // Null, as written for a user outside a team, leaves teamId empty; isDone then waits for the
    // personal write alone.
    if (json[QStringLiteral("teamId")].isString())
        count.teamId = json[QStringLiteral("teamId")].toString();
    count.at = QDateTime::fromMSecsSinceEpoch(json[QStringLiteral("at")].toInteger());
    count.personal = writeFromJson(json[QStringLiteral("personal")]);
    count.personalDone = json[QStringLiteral("personalDone")].toBool();
    count.team = writeFromJson(json[QStringLiteral("team")]);
    count.teamDone = json[QStringLiteral("teamDone")].toBool();
    return count;
}

} // namespace

QString PendingUsageCounts::defaultPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Quibly/pending-usage.json"));
}

void PendingUsageCounts::useFile(const QString& path)
{
    m_path = path;
    // Cleared before the file is looked at, so that a missing file gives an empty list and not the
    // entries of an earlier path.
    m_counts.clear();
    QFile file(path);
    if (!file.exists())
        return;
    // A file that exists but cannot be opened yields a null document and fails the object check
    // below, just as malformed JSON does.
    const QJsonDocument document
        = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
    file.close();
    try {
        if (!document.isObject())
            throw cloud::CloudError::database(cloud::CloudError::dataLoss, QStringLiteral("not a JSON object"));
        for (const QJsonValue& count : document[countsKey].toArray()) {
            PendingUsageCount read = fromJson(count.toObject());
            // update and remove find a count by its id. One entry without ids rejects the whole
            // file, the entries already read included.
            if (read.id.isEmpty() || read.uid.isEmpty())
                throw cloud::CloudError::database(cloud::CloudError::dataLoss, QStringLiteral("a count without ids"));
            m_counts.append(read);
        }
    } catch (const cloud::CloudError& error) {
        m_counts.clear();
        // QFile::rename does not overwrite an existing file, so the copy set aside earlier has to
        // go first; only the latest one is kept.
        QFile::remove(path + QStringLiteral(".unreadable"));
        QFile::rename(path, path + QStringLiteral(".unreadable"));
        appLog(QStringLiteral("⚠️ 未送信の利用回数を読めませんでした: ")
            + error.localizedDescription());
    }
}

std::optional<PendingUsageCount> PendingUsageCounts::find(const QString& id) const
{
    for (const PendingUsageCount& count : m_counts) {
        if (count.id == id)
            return count;
    }
    return std::nullopt;
}

void PendingUsageCounts::append(const PendingUsageCount& count)
{
    m_counts.append(count);
    save();
}

// Overwriting in place keeps the count's position in the order of the replies. An unknown id adds
// nothing and leaves the file untouched.
void PendingUsageCounts::update(const PendingUsageCount& count)
{
    for (PendingUsageCount& stored : m_counts) {
        if (stored.id == count.id) {
            stored = count;
            save();
            return;
        }
    }
}

void PendingUsageCounts::remove(const QString& id)
{
    const qsizetype removed = m_counts.removeIf([&](const PendingUsageCount& count) { return count.id == id; });
    if (removed > 0)
        save();
}

void PendingUsageCounts::save() const
{
    if (m_path.isEmpty())
        return;
    // QSaveFile does not create missing folders, so the first save in a new data folder depends on
    // this.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QJsonArray counts;
    for (const PendingUsageCount& count : m_counts)
        counts.append(toJson(count));
    // QSaveFile writes to a temporary file and replaces the target only in commit, so an
    // interrupted save leaves the previous contents in place. Returning before commit discards the
    // temporary file.
    QSaveFile file(m_path);
    // Who used Quibly when is nobody else's business on a shared machine.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        appLog(QStringLiteral("⚠️ 未送信の利用回数を保存できませんでした: ") + m_path);
        return;
    }
    file.write(QJsonDocument(QJsonObject { { countsKey, counts } }).toJson(QJsonDocument::Compact));
    // commit also fails when an earlier write failed, so this one check covers both.
    if (!file.commit())
        appLog(QStringLiteral("⚠️ 未送信の利用回数を保存できませんでした: ") + m_path);
}

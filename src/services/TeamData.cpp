#include "services/TeamData.h"

#include "services/DocumentReader.h"
#include "services/DocumentWriter.h"

#include <algorithm>

TeamData TeamData::create(const QString& teamId, const QString& name, const QString& creatorUid, const QDateTime& now)
{
    TeamData team;
    team.teamId = teamId;
    team.name = name;
    team.adminIds = QStringList { creatorUid };
    team.memberIds = QStringList { creatorUid };
    team.totalUsageCount = 0;
    team.billingAnchorDay = now.toLocalTime().date().day();
    team.currentPeriodStart = now;
    team.createdAt = now;
    team.updatedAt = now;
    return team;
}

int TeamData::daysInMonth(int year, int month)
{
    const QDate first(year, month, 1);
    return first.isValid() ? first.daysInMonth() : 28;
}

QDateTime TeamData::nextPeriodStart() const
{
    // Month addition on the local calendar, not a count of seconds: 31 January plus one
    // month is the end of February.
    const QDateTime shifted = currentPeriodStart.toLocalTime().addMonths(1);
    if (!shifted.isValid())
        return currentPeriodStart;
    const QDate month = shifted.date();
    const int lastDay = daysInMonth(month.year(), month.month());
    // An anchor outside 1...31 is never written; it is held to the month's own days.
    const auto day = static_cast<int>(std::clamp<qint64>(billingAnchorDay, 1, lastDay));
    // startOfDay, not 00:00: where midnight falls into a daylight-saving gap, the day
    // begins at the first moment that exists.
    const QDateTime next = QDate(month.year(), month.month(), day).startOfDay();
    return next.isValid() ? next : shifted;
}

void TeamData::resetPeriodIfNeeded(const QDateTime& now)
{
    const QDateTime next = nextPeriodStart();
    if (now < next)
        return;
    totalUsageCount = 0;
    currentPeriodStart = next;
    updatedAt = now;
}

cloud::ValueMap TeamData::encode() const
{
    DocumentWriter writer;
    writer.set(Key::teamId, teamId);
    writer.set(Key::name, name);
    writer.setIfPresent(Key::logoURL, logoURL);
    writer.set(Key::adminIds, adminIds);
    writer.set(Key::memberIds, memberIds);
    writer.setIfPresent(Key::customPrompt, customPrompt);
    writer.set(Key::totalUsageCount, totalUsageCount);
    writer.set(Key::billingAnchorDay, billingAnchorDay);
    writer.set(Key::currentPeriodStart, currentPeriodStart);
    writer.set(Key::createdAt, createdAt);
    writer.set(Key::updatedAt, updatedAt);
    return writer.document();
}

std::optional<TeamData> TeamData::decode(const cloud::ValueMap& document, RecordDecodeError* error)
{
    DocumentReader reader(document);
    TeamData team;
    team.teamId = reader.string(Key::teamId);
    team.name = reader.string(Key::name);
    team.logoURL = reader.optionalString(Key::logoURL);
    team.adminIds = reader.stringList(Key::adminIds);
    team.memberIds = reader.stringList(Key::memberIds);
    team.customPrompt = reader.optionalString(Key::customPrompt);
    team.totalUsageCount = reader.integer(Key::totalUsageCount);
    team.billingAnchorDay = reader.integer(Key::billingAnchorDay);
    team.currentPeriodStart = reader.date(Key::currentPeriodStart);
    team.createdAt = reader.date(Key::createdAt);
    team.updatedAt = reader.date(Key::updatedAt);
    return reader.finish(std::move(team), error);
}

/*
 * Creates team records, moves their usage period on and converts them to and from documents. The
 * calendar arithmetic is left to cloud::TeamPeriod. encode and decode go through the same Key
 * names, so a new field has to be added to both.
 */
#include "services/TeamData.h"

#include "cloud/TeamPeriod.h"
#include "services/DocumentReader.h"
#include "services/DocumentWriter.h"

TeamData TeamData::create(const QString& teamId, const QString& name, const QString& creatorUid, const QDateTime& now)
{
    TeamData team;
    team.teamId = teamId;
    team.name = name;
    team.adminIds = QStringList { creatorUid };
    team.memberIds = QStringList { creatorUid };
    team.totalUsageCount = 0;
    // Taken from the local date, so the same instant can give a different day in another time
    // zone.
    team.billingAnchorDay = now.toLocalTime().date().day();
    team.currentPeriodStart = now;
    team.createdAt = now;
    team.updatedAt = now;
    return team;
}

int TeamData::daysInMonth(int year, int month)
{
    return cloud::TeamPeriod::daysInMonth(year, month);
}

QDateTime TeamData::nextPeriodStart() const
{
    return cloud::TeamPeriod::nextStart(currentPeriodStart, billingAnchorDay);
}

void TeamData::resetPeriodIfNeeded(const QDateTime& now)
{
    const QDateTime next = nextPeriodStart();
    if (now < next)
        return;
    totalUsageCount = 0;
    // The start moves to the period boundary, not to `now`, so a late call does not shift the
    // cycle. With a start on 10 March, anchor 10 and `now` on 20 April, it becomes 10 April at
    // local midnight.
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

// The fields are read without a check in between; finish settles at the end whether a team or
// nothing is returned. As the first offending key wins, the order of the reads decides which one
// is reported.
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

/*
 * Builds, resets and converts the user record. encode() and decode() mirror each other field by
 * field through the same keys, so a new field has to be added to both. Nothing here reads or
 * writes the database.
 */
#include "services/UserData.h"

#include "common/AppLanguage.h"
#include "common/Formatters.h"
#include "common/ReplyTone.h"
#include "common/TriggerKey.h"
#include "services/DocumentReader.h"
#include "services/DocumentWriter.h"

// teamId, teamRole and customPrompt stay unset, while userNames is present as an empty list, which
// is not the same as absent.
UserData::UserData(const QString& uid, const QString& email, const QDateTime& now)
    : uid(uid)
    , email(email)
    , usageCount(0)
    , usageResetMonth(yearMonthFormatter(now))
    , selectedLanguage(toRaw(AppLanguage::japanese))
    , replyTone(toRaw(ReplyTone::polite))
    , userNames(QStringList())
    , triggerKey(toRaw(TriggerKey::control))
    , createdAt(now)
    , updatedAt(now)
{
}

UserData::UserData(const QString& uid, const QString& email)
    : UserData(uid, email, QDateTime::currentDateTime())
{
}

void UserData::resetMonthlyUsageIfNeeded(const QDateTime& now)
{
    const QString month = yearMonthFormatter(now);
    // Within the same month nothing changes, not even updatedAt, so the record still compares
    // equal to its earlier copy. Example: 12 uses in "2024-04" become 0 in "2024-05" on the first
    // call in May.
    if (month == usageResetMonth)
        return;
    usageCount = 0;
    usageResetMonth = month;
    updatedAt = now;
}

cloud::ValueMap UserData::encode() const
{
    DocumentWriter writer;
    writer.set(Key::uid, uid);
    writer.set(Key::email, email);
    writer.set(Key::usageCount, usageCount);
    writer.set(Key::usageResetMonth, usageResetMonth);
    writer.setIfPresent(Key::teamId, teamId);
    writer.setRawIfPresent(Key::teamRole, teamRole);
    writer.setIfPresent(Key::selectedLanguage, selectedLanguage);
    writer.setIfPresent(Key::replyTone, replyTone);
    writer.setIfPresent(Key::userNames, userNames);
    writer.setIfPresent(Key::customPrompt, customPrompt);
    writer.setIfPresent(Key::triggerKey, triggerKey);
    writer.set(Key::createdAt, createdAt);
    writer.set(Key::updatedAt, updatedAt);
    return writer.document();
}

std::optional<UserData> UserData::decode(const cloud::ValueMap& document, RecordDecodeError* error)
{
    DocumentReader reader(document);
    UserData user;
    user.uid = reader.string(Key::uid);
    user.email = reader.string(Key::email);
    user.usageCount = reader.integer(Key::usageCount);
    user.usageResetMonth = reader.string(Key::usageResetMonth);
    user.teamId = reader.optionalString(Key::teamId);
    user.teamRole = reader.optionalRawEnum<TeamRole>(Key::teamRole);
    user.selectedLanguage = reader.optionalString(Key::selectedLanguage);
    user.replyTone = reader.optionalString(Key::replyTone);
    user.userNames = reader.optionalStringList(Key::userNames);
    user.customPrompt = reader.optionalString(Key::customPrompt);
    user.triggerKey = reader.optionalString(Key::triggerKey);
    user.createdAt = reader.date(Key::createdAt);
    user.updatedAt = reader.date(Key::updatedAt);
    // The fields above are read without a check in between; finish() alone decides whether the
    // record or nothing is returned.
    return reader.finish(std::move(user), error);
}

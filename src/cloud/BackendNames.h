#pragma once

#include <QString>

// Names the app and both backends must spell alike: a callable function is found by its name,
// and a file by its path in the file store.
namespace cloud::BackendNames {

// The callable function that dissolves a team: {"teamId": <id>} -> {"periodEndDate": <date>,
// "unnotifiedMembers": [<member>...]}.
inline const QString dissolveTeamFunction = QStringLiteral("dissolveTeam");
inline const QString dissolveTeamIdArgument = QStringLiteral("teamId");
inline const QString dissolveTeamPeriodEndResult = QStringLiteral("periodEndDate");
inline const QString dissolveTeamUnnotifiedResult = QStringLiteral("unnotifiedMembers");

// The failure reason (CloudError::failureReasonKey) of an invitation accept refused because the
// account has not confirmed its e-mail address yet: the app shows its own text for it.
inline const QString emailNotVerifiedReason = QStringLiteral("emailNotVerified");

// "team_logos/<teamId>.jpg": the only files the access rules let anybody store.
QString teamLogoPath(const QString& teamId);

// Team and invitation ids become document paths and file-store paths. They come from stored
// documents that any client may have written, so each one is checked to be a UUID in its
// 36-character text form before it is used in a path.
bool isRecordId(const QString& id);

} // namespace cloud::BackendNames

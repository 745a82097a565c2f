#pragma once

#include <QString>

// Team and invitation ids become document paths and file-store paths ("team_logos/<id>.jpg").
// They come from stored documents that any client may have written, so each one is checked to
// be a UUID in its 36-character text form before it is used in a path.
namespace TeamServiceIds {

bool isUuid(const QString& id);
// Throws CloudError invalidArgument (database domain) naming `what` when id is no UUID.
void requireUuid(const QString& id, const char* what);

} // namespace TeamServiceIds

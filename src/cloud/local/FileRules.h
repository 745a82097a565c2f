#pragma once

#include "cloud/local/RuleContext.h"

namespace cloud::local {

enum class FileAccess { read, write, remove };

namespace FileRules {

// Only team logos are stored, at "team_logos/<teamId>.jpg": read by the team's members,
// uploaded and deleted by its administrators. Every other path is refused.
bool mayUse(const RuleContext& context, const QString& path, FileAccess access);

} // namespace FileRules

} // namespace cloud::local

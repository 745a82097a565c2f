#pragma once

#include "cloud/Value.h"

#include <QString>

#include <functional>
#include <optional>

namespace cloud::local {

class AccountStore;
class FunctionContext;

// The cloud side of dissolving a team, run by the backend as the callable function
// "dissolveTeam" with {"teamId": <id>}. Only the team's primary administrator (the first entry
// of adminIds) may call it. In the function's one transaction every member's user document
// loses "teamId" and "teamRole" (and gets "updatedAt") and a notice e-mail to the member's
// account address is queued in "mail"; all of the team's invitations (any status) with their
// queued e-mails and the team document are deleted. The logo file goes once the transaction has
// committed. The result is {"periodEndDate": the start of the period after the one now lies in,
// "YYYY-MM-DDTHH:MM:SSZ", "unnotifiedMembers": the members (account address, else the address
// their document shows, else the uid) whose notice is not queued as the transaction commits: no
// address, or left out by the store, as a server does past a recipient's mail limit}.
// Refusals are CloudError in the functions domain: invalidArgument (no or malformed id),
// notFound (no such team), permissionDenied (not the primary administrator),
// failedPrecondition (an unreadable team document).
namespace DissolveTeamFunction {

// The e-mail address of an account by uid; absent for an unknown account.
using AccountEmail = std::function<std::optional<QString>(const QString& uid)>;

// `filesDirectory` is the backend's file-store folder, where the logo lives; empty = no files.
// `accountEmail` gives each member's address; null or absent = that member gets no notice.
Value run(
    FunctionContext& context, const ValueMap& data, const QString& filesDirectory, const AccountEmail& accountEmail);

// Looks the address up in `accounts`, which must outlive the returned function.
AccountEmail accountEmailIn(AccountStore& accounts);

} // namespace DissolveTeamFunction

} // namespace cloud::local

#pragma once

#include "cloud/Value.h"
#include "cloud/local/Actor.h"
#include "server/mail/MailRateLimit.h"

namespace cloud::local {
class DocumentStore;
}

// What becomes of the "mail" documents a request creates, inside its transaction, before it
// commits: the server sends only what it composes itself from data it trusts, and charges each
// mail to the account, team and recipient it counts against.
namespace MailIntake {

// A client's invitation e-mail, stored under the id of its invitation: composed again from that
// invitation (its address, role and expiry), the name of its team and the writer's account
// address as the inviter, and stored in place of what the client wrote. Throws CloudError
// permissionDenied (database domain) when no pending invitation to the mail's address is
// stored under its id (the app's access rules refuse such a mail before this runs).
MailCharge composeInvitationMail(
    cloud::local::DocumentStore& store, const QString& id, const cloud::local::Actor& writer);

// A mail the backend's own code composed (a function's notice): charged to the account that
// called the function, the team the mail names in "teamId" and its address.
MailCharge chargeOfBackendMail(const cloud::ValueMap& mail, const QString& caller);

} // namespace MailIntake

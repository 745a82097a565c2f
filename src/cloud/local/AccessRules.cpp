#include "cloud/local/AccessRules.h"

#include "cloud/Query.h"

namespace cloud::local {

bool AccessRules::mayRead(const Actor& actor, const QString&, const QString&) const
{
    return actor.isSignedIn();
}

bool AccessRules::mayQuery(const Actor& actor, const Query&) const
{
    return actor.isSignedIn();
}

bool AccessRules::mayWrite(const Actor& actor, const QString&, const QString&) const
{
    return actor.isSignedIn();
}

bool AccessRules::mayUseFile(const Actor& actor, const QString&) const
{
    return actor.isSignedIn();
}

bool AccessRules::mayCall(const Actor& actor, const QString&) const
{
    return actor.isSignedIn();
}

} // namespace cloud::local

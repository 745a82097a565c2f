#pragma once

#include "cloud/local/Actor.h"

namespace cloud {
class Query;
}

namespace cloud::local {

// Who may do what, in one place. Today every signed-in account may read and write everything
// and nobody else may do anything; a server can tighten these rules without touching callers.
class AccessRules final {
public:
    bool mayRead(const Actor& actor, const QString& collection, const QString& id) const;
    bool mayQuery(const Actor& actor, const Query& query) const;
    bool mayWrite(const Actor& actor, const QString& collection, const QString& id) const;
    bool mayUseFile(const Actor& actor, const QString& path) const;
    bool mayCall(const Actor& actor, const QString& function) const;
};

} // namespace cloud::local

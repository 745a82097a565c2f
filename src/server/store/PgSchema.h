#pragma once

namespace server {

class PgConnection;

// Creates the server's tables or brings an older database up to date. Each step runs once, in
// order, recorded in schema_version; concurrent starts of several instances wait for each
// other on an advisory lock, so any number may call it at start-up.
class PgSchema final {
public:
    // Throws CloudError (database domain) when the database refuses a step.
    static void migrate(PgConnection& connection);
    // The version migrate() leaves behind.
    static int currentVersion();
    // Gives every account the key its address has now (MailAddress::key): migrate() does it
    // once, in the step that changed what a key is. Where several accounts share one new key
    // (one mailbox signed up in other spellings) the confirmed one keeps the address, else the
    // oldest; the others keep their rows under a key no address has.
    static void rekeyAccounts(PgConnection& connection);
};

} // namespace server

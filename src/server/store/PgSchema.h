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
};

} // namespace server

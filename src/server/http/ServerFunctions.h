#pragma once

namespace cloud::local {
class AccountStore;
class FunctionRegistry;
} // namespace cloud::local

namespace server {

class FileStore;

// The callable functions the server runs: the same team functions as the embedded backend,
// with the team logo removed from the server's file store and the notices sent to the
// addresses in `accounts`.
void registerServerFunctions(
    cloud::local::FunctionRegistry& registry, FileStore& files, cloud::local::AccountStore& accounts);

} // namespace server

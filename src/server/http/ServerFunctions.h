#pragma once

namespace cloud::local {
class FunctionRegistry;
}

namespace server {

class FileStore;

// The callable functions the server runs: the same team functions as the embedded backend,
// with the team logo removed from the server's file store.
void registerServerFunctions(cloud::local::FunctionRegistry& registry, FileStore& files);

} // namespace server

#pragma once

#include "server/http/BackendPool.h"
#include "server/http/FileStore.h"
#include "server/http/ServerSettings.h"

#include <QTemporaryDir>

#include <memory>

namespace server {

// The stores the settings choose, and the factory that gives each backend lane its own
// connection to them.
class ServerStores final {
public:
    // Throws std::runtime_error when the stores cannot be prepared.
    explicit ServerStores(const ServerSettings& settings);
    ~ServerStores();

    BackendPool::Factory laneFactory() const;
    // The embedded SQLite store is one connection: one lane.
    int lanes() const;
    FileStore& files() { return *m_files; }

private:
    ServerSettings m_settings;
    std::unique_ptr<QTemporaryDir> m_temporaryFiles;
    std::unique_ptr<FileStore> m_files;
};

} // namespace server

#pragma once

#include "server/store/FileStore.h"

#include <QMutex>

namespace server {

// Files under one folder (mode 0600), for a server on the embedded SQLite store: a developer
// setup where one instance runs. The content type is kept in a small file next to the data.
// Thread-safe.
class DirectoryFileStore final : public FileStore {
public:
    explicit DirectoryFileStore(QString root);

    void put(const QString& path, const QByteArray& data, const QString& contentType) override;
    std::optional<FileContent> get(const QString& path) override;
    bool exists(const QString& path) override;
    bool remove(const QString& path) override;

private:
    QString m_root;
    QMutex m_mutex;
};

} // namespace server

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace server {

struct FileContent {
    QByteArray bytes;
    QString contentType;
};

// Where the server keeps uploaded files (team logos). Paths are already checked store paths.
// Each backend lane has its own (or a thread-safe shared one). Failures throw CloudError (storage).
class FileStore {
public:
    virtual ~FileStore() = default;

    virtual void put(const QString& path, const QByteArray& data, const QString& contentType) = 0;
    virtual std::optional<FileContent> get(const QString& path) = 0;
    virtual bool exists(const QString& path) = 0;
    // False when nothing was there.
    virtual bool remove(const QString& path) = 0;
};

} // namespace server

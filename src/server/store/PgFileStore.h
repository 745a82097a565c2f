#pragma once

#include "cloud/ImageType.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace server {

class PgConnection;

struct StoredFile {
    QByteArray bytes;
    QString contentType;
    bool operator==(const StoredFile& other) const = default;
};

// Files (team logos) by path in PostgreSQL, so that every server instance serves them. Who may
// read or write a path is decided before the store is called. Failures throw CloudError in the
// storage domain. Not thread-safe: one store (and its connection) per thread.
class PgFileStore final {
public:
    // The largest upload the server takes by default: a larger file never reaches the database.
    static constexpr qsizetype maxFileBytes = cloud::ImageType::maxUploadBytes;

    explicit PgFileStore(PgConnection& connection);

    // Replaces the file at the path. Throws CloudError(resourceExhausted) above maxFileBytes.
    void put(const QString& path, const QByteArray& bytes, const QString& contentType);
    // Absent when there is no file at the path.
    std::optional<StoredFile> get(const QString& path);
    // Removing a missing file is not an error; returns whether there was one.
    bool remove(const QString& path);

private:
    PgConnection& m_connection;
};

} // namespace server

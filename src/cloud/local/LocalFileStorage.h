#pragma once

#include "cloud/FileStorage.h"
#include "cloud/local/FileRules.h"

#include <memory>

namespace cloud::local {

class LocalBackend;

// Files of the embedded backend, under its files folder (mode 0600); the download URL is the
// file:// URL of the stored file.
class LocalFileStorage final : public FileStorage {
public:
    explicit LocalFileStorage(std::shared_ptr<LocalBackend> backend);

    QCoro::Task<> upload(QString path, QByteArray data, QString contentType) override;
    QCoro::Task<QUrl> downloadUrl(QString path) override;
    QCoro::Task<> deleteFile(QString path) override;
    QCoro::Task<QByteArray> download(QString path, qint64 maxBytes) override;
    // A file:// address of an existing file inside the files folder (symbolic links resolved).
    std::optional<QString> pathForUrl(const QString& url) const override;

private:
    // The stored file of the path after the access and path checks.
    QString fileFor(const QString& path, FileAccess access) const;
    // The stored bytes, at most maxBytes. Throws CloudError.
    QByteArray read(const QString& path, qint64 maxBytes) const;

    std::shared_ptr<LocalBackend> m_backend;
};

} // namespace cloud::local

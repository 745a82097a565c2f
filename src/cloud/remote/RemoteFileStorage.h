#pragma once

#include "cloud/FileStorage.h"

#include <memory>

namespace cloud::remote {

class RemoteBackend;

// Files on the Quibly server, in the client's request order. The download URL is the server's
// own address of the object; reading it needs the session's bearer token.
class RemoteFileStorage final : public FileStorage {
public:
    explicit RemoteFileStorage(std::shared_ptr<RemoteBackend> backend);

    QCoro::Task<> upload(QString path, QByteArray data, QString contentType) override;
    QCoro::Task<QUrl> downloadUrl(QString path) override;
    QCoro::Task<> deleteFile(QString path) override;
    // GET of the object's address with the session's bearer token.
    QCoro::Task<QByteArray> download(QString path, qint64 maxBytes) override;
    // An address under this server's "/v1/files/", without query or fragment.
    std::optional<QString> pathForUrl(const QString& url) const override;

private:
    std::shared_ptr<RemoteBackend> m_backend;
};

} // namespace cloud::remote

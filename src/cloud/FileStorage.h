#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace cloud {

// The file store. Paths are relative ("team_logos/ABC.jpg"): no "..", no absolute paths.
// Failures are CloudError in the storage domain (invalidArgument for a bad path, notFound for
// a missing object, permissionDenied without a signed-in account).
class FileStorage {
public:
    virtual ~FileStorage() = default;

    // Stores the bytes at the path, replacing any object there.
    virtual QCoro::Task<> upload(QString path, QByteArray data, QString contentType) = 0;
    virtual QCoro::Task<QUrl> downloadUrl(QString path) = 0;
    virtual QCoro::Task<> deleteFile(QString path) = 0;

    // The object's bytes, read with the same access as downloadUrl(). An object larger than
    // maxBytes fails with resourceExhausted before more than maxBytes + 1 bytes are held.
    virtual QCoro::Task<QByteArray> download(QString path, qint64 maxBytes) = 0;
    // The path behind an address that downloadUrl() of this store hands out; nothing for any
    // other address (another folder or server, a malformed text). Addresses come from documents
    // any administrator may write, so this is what keeps a client from following one elsewhere.
    virtual std::optional<QString> pathForUrl(const QString& url) const = 0;
};

} // namespace cloud

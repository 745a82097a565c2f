#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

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
};

} // namespace cloud

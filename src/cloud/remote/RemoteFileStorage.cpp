/*
 * Turns storage calls into HTTP requests on the shared backend, and turns addresses back into
 * storage paths. Uploads, downloads and deletions name the object in the URL through objectPath,
 * while the address lookup sends the path in a JSON body. Each path is checked before a request is
 * built from it, so a refused one throws without reaching the backend. pathForUrl sends nothing
 * and reverses the encoding that objectPath applies.
 */
#include "cloud/remote/RemoteFileStorage.h"

#include "cloud/local/StoragePath.h"
#include "cloud/remote/RemoteBackend.h"
#include "cloud/wire/WirePaths.h"

#include <QStringList>

namespace cloud::remote {

namespace {

// "/v1/files/<path>" with every segment percent-encoded; a path the store refuses (empty,
// absolute, "..") never leaves the client, so no URL normalization can change its meaning.
QString objectPath(const QString& path)
{
    if (!local::StoragePath::isValid(path))
        throw CloudError::storage(
            CloudError::invalidArgument, QStringLiteral("Invalid storage path \"%1\".").arg(path));
    QStringList segments;
    // Encoding comes before joining, so only the real separators stay slashes: "a b/c?d.txt"
    // becomes "a%20b/c%3Fd.txt".
    for (const QString& segment : path.split(QLatin1Char('/')))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return wire::WirePaths::filePrefix + segments.join(QLatin1Char('/'));
}

RemoteRequest storageRequest(QByteArray verb, QString path)
{
    RemoteRequest request;
    request.verb = std::move(verb);
    request.path = std::move(path);
    request.errorDomain = CloudError::storageDomain;
    return request;
}

} // namespace

RemoteFileStorage::RemoteFileStorage(std::shared_ptr<RemoteBackend> backend)
    : m_backend(std::move(backend))
{
}

QCoro::Task<> RemoteFileStorage::upload(QString path, QByteArray data, QString contentType)
{
    // The coroutine holds its own reference, so the backend outlives the suspension even if this
    // object is destroyed meanwhile.
    std::shared_ptr<RemoteBackend> backend = m_backend;
    RemoteRequest request = storageRequest("PUT", objectPath(path));
    request.body = std::move(data);
    request.contentType = contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType.toUtf8();
    co_await backend->ordered(std::move(request));
}

QCoro::Task<QUrl> RemoteFileStorage::downloadUrl(QString path)
{
    std::shared_ptr<RemoteBackend> backend = m_backend;
    // Called only for its check, which throws on a refused path; the path itself travels unencoded
    // in the JSON body.
    objectPath(path);
    RemoteRequest request = storageRequest("POST", wire::WirePaths::filesUrl);
    request.body = RemoteHttpClient::toJson({ { QStringLiteral("path"), path } });
    const QJsonObject answer = co_await backend->orderedJson(std::move(request));
    const QString relative = answer.value(QStringLiteral("url")).toString();
    // A missing or non-string "url" reads as an empty string and fails here too, as does an
    // absolute address that names its own host.
    if (!relative.startsWith(QLatin1Char('/')))
        throw CloudError::storage(CloudError::dataLoss, QStringLiteral("The server sent no download address."));
    co_return backend->http().urlFor(relative);
}

QCoro::Task<> RemoteFileStorage::deleteFile(QString path)
{
    std::shared_ptr<RemoteBackend> backend = m_backend;
    co_await backend->ordered(storageRequest("DELETE", objectPath(path)));
}

QCoro::Task<QByteArray> RemoteFileStorage::download(QString path, qint64 maxBytes)
{
    std::shared_ptr<RemoteBackend> backend = m_backend;
    RemoteRequest request = storageRequest("GET", objectPath(path));
    // A negative maxBytes sets no limit on the client's side.
    request.maxAnswerBytes = maxBytes;
    QByteArray bytes = co_await backend->ordered(std::move(request));
    co_return bytes;
}

std::optional<QString> RemoteFileStorage::pathForUrl(const QString& url) const
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.hasQuery() || parsed.hasFragment())
        return std::nullopt;
    // Compared in the normalized encoded form, so scheme, host, port and the server's own path
    // prefix all have to match.
    const QString prefix = m_backend->http().urlFor(wire::WirePaths::filePrefix).toString(QUrl::FullyEncoded);
    const QString encoded = parsed.toString(QUrl::FullyEncoded);
    if (!encoded.startsWith(prefix))
        return std::nullopt;
    // Splitting comes before decoding, the reverse of objectPath: the remainder "a%20b/c.txt"
    // gives "a b" and "c.txt", joined as "a b/c.txt".
    QStringList segments;
    for (const QString& segment : encoded.mid(prefix.size()).split(QLatin1Char('/'))) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toLatin1());
        // An encoded "/" would make another path than the address shows.
        if (decoded.contains(QLatin1Char('/')))
            return std::nullopt;
        segments << decoded;
    }
    // The check below sees the decoded path, so a ".." spelled "%2E%2E" is refused as well.
    const QString path = segments.join(QLatin1Char('/'));
    // The address-lookup endpoint is not a file.
    if (!local::StoragePath::isValid(path) || wire::WirePaths::filePrefix + path == wire::WirePaths::filesUrl)
        return std::nullopt;
    return path;
}

} // namespace cloud::remote

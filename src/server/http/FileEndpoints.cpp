#include "server/http/FileEndpoints.h"

#include "cloud/ImageType.h"
#include "cloud/local/StoragePath.h"
#include "cloud/wire/WireJson.h"
#include "cloud/wire/WirePaths.h"
#include "server/http/EndpointSupport.h"

#include <QUrl>

namespace server {

using cloud::CloudError;
using cloud::wire::WireJson;
using namespace EndpointSupport;
namespace Paths = cloud::wire::WirePaths;

namespace {

// The store path of a file URL path; refused when a segment hides a "/" or the path is not a
// store path.
QString storePath(const QString& urlPath)
{
    QStringList segments;
    for (const QString& segment : urlPath.mid(Paths::filePrefix.size()).split(QLatin1Char('/'))) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (decoded.contains(QLatin1Char('/')))
            segments.append(QString()); // makes an empty segment: refused below
        else
            segments.append(decoded);
    }
    return segments.join(QLatin1Char('/'));
}

void checkStorePath(const QString& path)
{
    if (!cloud::local::StoragePath::isValid(path))
        throw CloudError::storage(
            CloudError::invalidArgument, QStringLiteral("Invalid storage path \"%1\".").arg(path));
}

CloudError missingFile(const QString& path)
{
    return CloudError::storage(CloudError::notFound, QStringLiteral("Object \"%1\" does not exist.").arg(path));
}

// Refused unless `path` is a store path the actor may use so.
void authorizeFile(
    LaneServices& lane, const cloud::local::Actor& actor, const QString& path, cloud::local::FileAccess access)
{
    checkStorePath(path);
    if (!lane.core().mayUseFile(actor, path, access))
        throw CloudError::storage(
            CloudError::permissionDenied, QStringLiteral("User is not authorized to perform the desired action."));
}

} // namespace

QString FileEndpoints::fileUrl(const QString& path)
{
    QStringList segments;
    for (const QString& segment : path.split(QLatin1Char('/')))
        segments.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    return Paths::filePrefix + segments.join(QLatin1Char('/'));
}

QCoro::Task<ApiResponse> FileEndpoints::findFileUrl(
    LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QString path = readRequest(
        request.path, [&] { return WireJson::requireString(bodyObject(request), QStringLiteral("path")); });
    authorizeFile(lane, actor, path, cloud::local::FileAccess::read);
    if (!lane.files().exists(path))
        throw missingFile(path);
    co_return json({ { QStringLiteral("url"), fileUrl(path) } });
}

QCoro::Task<ApiResponse> FileEndpoints::putFile(LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QString path = storePath(request.path);
    authorizeFile(lane, actor, path, cloud::local::FileAccess::write);
    // Stored with the type its bytes show, whatever the client declared.
    const QString type = cloud::ImageType::require(request.body);
    lane.files().put(path, request.body, type);
    co_return json({});
}

QCoro::Task<ApiResponse> FileEndpoints::getFile(LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QString path = storePath(request.path);
    authorizeFile(lane, actor, path, cloud::local::FileAccess::read);
    std::optional<FileContent> file = lane.files().get(path);
    if (!file)
        throw missingFile(path);
    ApiResponse response;
    // Told from the bytes again: a file stored before uploads were checked may be anything, and
    // a browser must not run it as a page of this server.
    response.contentType = cloud::ImageType::of(file->bytes).value_or(QStringLiteral("application/octet-stream"));
    response.body = std::move(file->bytes);
    co_return response;
}

QCoro::Task<ApiResponse> FileEndpoints::deleteFile(
    LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QString path = storePath(request.path);
    authorizeFile(lane, actor, path, cloud::local::FileAccess::remove);
    if (!lane.files().remove(path))
        throw missingFile(path);
    co_return json({});
}

} // namespace server

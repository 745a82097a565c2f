/*
 * Turns a downloaded feed body into a checked AppcastEntry and builds the errors of an update
 * check. parse() stops at the first rule that fails, and what it throws is made by makeError(),
 * which pairs a code with its interface text. The code travels as the error's integer, so
 * SparkleUpdater can cast it back to AppcastErrorCode after catching.
 */
#include "app/update/Appcast.h"

#include "app/update/AppcastVersion.h"
#include "common/LocalizationService.h"
#include "common/LoopbackHost.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// There is no default case, so a compiler can warn when a new code has no text. A value outside
// the enum gets an empty string.
QString errorText(AppcastErrorCode code)
{
    switch (code) {
    case AppcastErrorCode::noFeedUrl:
        return trKey("アップデートの配信元が設定されていません。");
    case AppcastErrorCode::insecureFeedUrl:
        return trKey("アップデートの配信元が安全な接続 (HTTPS) ではないため、確認しませんでした。");
    case AppcastErrorCode::network:
        return trKey("アップデート情報を取得できませんでした。");
    case AppcastErrorCode::timedOut:
        return trKey("アップデートサーバーが時間内に応答しませんでした。");
    case AppcastErrorCode::malformedFeed:
        return trKey("アップデート情報の形式が正しくありません。");
    case AppcastErrorCode::feedTooLarge:
        return trKey("アップデート情報が大きすぎるため、読み込みを中止しました。");
    case AppcastErrorCode::insecureDownloadUrl:
        return trKey("ダウンロードページのアドレスが安全な接続 (HTTPS) ではありません。");
    }
    return {};
}

[[noreturn]] void throwMalformed(const QString& why)
{
    throw Appcast::makeError(AppcastErrorCode::malformedFeed, why);
}

QString requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // An absent key yields an undefined value, which fails isString() just as a number does; text
    // of white space alone counts as missing too.
    if (!value.isString() || value.toString().trimmed().isEmpty())
        throwMalformed(QStringLiteral("\"%1\" missing or not a text").arg(key));
    return value.toString().trimmed();
}

} // namespace

namespace Appcast {

AppcastEntry parse(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throwMalformed(parseError.errorString());
    if (!document.isObject())
        throwMalformed(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();

    AppcastEntry entry;
    entry.version = requiredString(object, QStringLiteral("version"));
    if (!AppcastVersion::parse(entry.version))
        throwMalformed(QStringLiteral("\"version\" is not a dotted number"));

    // Strict mode keeps QUrl from repairing a bad address. The result is then invalid, so it ends
    // as insecureDownloadUrl and not as malformedFeed.
    entry.downloadUrl = QUrl(requiredString(object, QStringLiteral("url")), QUrl::StrictMode);
    if (!isAllowedDownloadUrl(entry.downloadUrl))
        throw makeError(AppcastErrorCode::insecureDownloadUrl);

    const QJsonValue notes = object.value(QStringLiteral("notes"));
    if (!notes.isUndefined() && !notes.isNull() && !notes.isString())
        throwMalformed(QStringLiteral("\"notes\" is not a text"));
    // Absent and null notes both become an empty string here.
    entry.notes = notes.toString().trimmed();
    return entry;
}

bool isAllowedFeedUrl(const QUrl& url)
{
    return isSecureOrLoopback(url);
}

// Stricter than the feed rule: plain http to localhost passes there but is refused here.
bool isAllowedDownloadUrl(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty();
}

QuiblyError makeError(AppcastErrorCode code, const QString& detail)
{
    QMap<QString, QString> userInfo;
    if (!detail.isEmpty())
        userInfo.insert(QStringLiteral("detail"), detail);
    return QuiblyError(errorDomain, static_cast<int>(code), errorText(code), userInfo);
}

} // namespace Appcast

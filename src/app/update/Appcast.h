#pragma once

#include "common/QuiblyError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// The update feed ("appcast") that Quibly reads to learn about new releases. It is one small
// JSON object served over HTTPS:
//
//     {
//       "version": "1.2.3",                         required; dotted decimal release number
//       "url": "https://quibly.app/download",       required; https page where the user downloads it
//       "notes": "What changed, in a sentence."     optional; shown to the user as plain text
//     }
//
// Other keys are ignored so the feed can grow. Quibly only tells the user about a newer release
// and opens its download page; it never downloads or runs anything from the feed.
// On Linux: our own small JSON feed, not Sparkle's RSS appcast (README, Glossary).
struct AppcastEntry {
    QString version;
    QUrl downloadUrl;
    QString notes;
};

// Failures of an update check, as QuiblyError codes in Appcast::errorDomain.
enum class AppcastErrorCode {
    noFeedUrl = 1,
    insecureFeedUrl = 2,
    network = 3,
    timedOut = 4,
    malformedFeed = 5,
    insecureDownloadUrl = 6,
    feedTooLarge = 7, // the body passed maxFeedBytes and was not read on
};

namespace Appcast {

inline const QString errorDomain = QStringLiteral("app.quibly.update");

// A feed is a few hundred bytes; anything past this is not a feed and is not read on.
inline constexpr qint64 maxFeedBytes = 1024 * 1024;

// Reads a feed body. Throws QuiblyError malformedFeed (not JSON, not an object, a missing or
// wrongly typed key, a version that is no dotted number) or insecureDownloadUrl (a download
// address that is not https).
AppcastEntry parse(const QByteArray& body);

// https with a host; plain http only towards this machine (127.0.0.0/8, ::1, "localhost"),
// which is what a test or a local mirror uses.
bool isAllowedFeedUrl(const QUrl& url);

// Only an https page is ever opened for the user.
bool isAllowedDownloadUrl(const QUrl& url);

// The error of `code` with its text in the interface language; `detail` goes into the user
// info only. The description is always our own plain text: nothing the server sent (its
// reason phrase, Qt's errorString() quoting it) can reach a dialog that way.
QuiblyError makeError(AppcastErrorCode code, const QString& detail = {});

} // namespace Appcast

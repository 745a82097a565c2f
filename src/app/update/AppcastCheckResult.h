#pragma once

#include "app/update/Appcast.h"

#include <QMetaType>
#include <QString>

// The outcome of one update check, handed from SparkleUpdater to whoever tells the user.
struct AppcastCheckResult {
    enum class Kind {
        updateAvailable, // the feed names a newer release; `entry` holds it
        upToDate, // the feed's release is the running one or older; `entry` holds it
        failed, // nothing usable was read; `errorCode` and `errorDescription` say why
    };

    Kind kind = Kind::failed;
    QString currentVersion;
    AppcastEntry entry;
    AppcastErrorCode errorCode = AppcastErrorCode::network;
    QString errorDescription; // in the interface language, ready to show
};

Q_DECLARE_METATYPE(AppcastCheckResult)

/*
 * Replaces an account uid with a keyed hash in decimal text. The one-argument overload uses the
 * process seed; passing a seed makes the result repeatable.
 */
#include "app/telemetry/TelemetryUserId.h"

#include <QHash>
#include <QRandomGenerator>

static_assert(sizeof(std::size_t) == 8, "the telemetry user id is a 64-bit hash");

std::size_t TelemetryUserId::processSeed()
{
    // Zero would select Qt's unkeyed hash; a keyed one is the point.
    static const std::size_t seed = [] {
        // Drawn once, in a static initialiser that is thread-safe, so concurrent first calls get
        // the same seed.
        std::size_t value = 0;
        while (value == 0)
            value = static_cast<std::size_t>(QRandomGenerator::system()->generate64());
        return value;
    }();
    return seed;
}

QString TelemetryUserId::of(const QString& uid, std::size_t seed)
{
    const auto hash = static_cast<quint64>(qHash(QStringView(uid), seed));
    // Hashes from 2^63 upwards come out negative; the largest gives "-1".
    return QString::number(static_cast<qint64>(hash));
}

QString TelemetryUserId::of(const QString& uid)
{
    return of(uid, processSeed());
}

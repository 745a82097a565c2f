#pragma once

#include <QString>

#include <cstddef>

// The user id that telemetry carries instead of the account's uid: the signed decimal text of
// a 64-bit keyed hash of the uid. The key is drawn at random once per process, so one run
// reports one stable id per user while two runs cannot be joined on it.
class TelemetryUserId final {
public:
    static QString of(const QString& uid);
    static QString of(const QString& uid, std::size_t seed);

    static std::size_t processSeed();
};

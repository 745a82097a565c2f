#pragma once

#include <QString>

// Crash reporting with a local sink. For now only the breadcrumb ring that appLog feeds.
class CrashlyticsService final {
public:
    static CrashlyticsService& shared();

    // One breadcrumb line, kept in a bounded ring that a fatal-signal handler writes out.
    void breadcrumb(const QString& line);

private:
    CrashlyticsService() = default;
};

#pragma once

#include <QString>

#include <optional>

// What the telemetry services report about the machine and the build. Tests build their own
// to cover absent versions; the app uses current().
struct TelemetryEnvironment {
    // Distribution release (or the kernel's, when the release has no number) as
    // "major.minor.patch"; empty when neither has a number.
    QString osVersionNumbers;
    // The system's own wording, e.g. "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64".
    QString osVersionText;
    std::optional<QString> appVersion;
    std::optional<QString> buildNumber;
    // First preferred UI language ("en-US"), or "unknown".
    QString systemLanguage;

    static TelemetryEnvironment current();

    // "12" -> "12.0.0", "22.04" -> "22.4.0", "6.1.0-18-amd64" -> "6.1.0", "rolling" -> "".
    static QString versionNumbers(const QString& text);
};

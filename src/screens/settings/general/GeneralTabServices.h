#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class CompositorStatus;
class GeneralSettingsModel;
class LaunchAtLogin;
class SoundPlayer;
class SparkleUpdater;

// What the general and shortcuts tabs work with. Pointers are borrowed and must outlive the
// tabs; the main window's scenes fill this in once (GeneralTabs::appServices) and tests build it on fakes.
struct GeneralTabServices {
    GeneralSettingsModel* model = nullptr; // required
    // Null: SparkleUpdater::shared().
    SparkleUpdater* updater = nullptr;
    // Null: the start-at-login row is shown switched off and disabled.
    LaunchAtLogin* launchAtLogin = nullptr;
    // Null: the preview plays nothing.
    SoundPlayer* soundPlayer = nullptr;
    // Null: the tone explanation's popover is always drawn opaque.
    const CompositorStatus* compositor = nullptr;
    // Empty: the desktop's default handler (QDesktopServices).
    std::function<void(const QUrl&)> openUrl;
    // The maker's web site; empty: BuildConfig::siteUrl.
    QString siteUrl;
    // True: the general tab builds the sections below its first screenful (sound, updates,
    // account) once it has been painted, so that a window opening on it shows sooner. Off: every
    // section exists when the view is made (tests and screenshots look at them at once).
    bool buildLowerSectionsAfterPaint = false;

    SparkleUpdater& updaterOrShared() const;
    void open(const QUrl& url) const;

    // The privacy-policy page on `site`: https only, path "/privacypolicy"; nothing for an
    // address that is not an https URL with a host.
    static std::optional<QUrl> privacyPolicyUrl(const QString& site);
    std::optional<QUrl> privacyPolicyUrl() const;
};

#pragma once

#include <QString>

#include <optional>

// Where a team logo may be loaded from. Any administrator writes "logoURL" and every member's
// app loads it, so an address is followed only into the backend's own file store: a file://
// address whose file lies inside the store's folder (symbolic links resolved). Anything else
// (another folder, http, a malformed text) is refused and logged, and the box shows its
// placeholder.
class TeamLogoSource final {
public:
    // `storeFolder`: the embedded backend's file-store folder; empty refuses every address.
    explicit TeamLogoSource(QString storeFolder = {});

    // The store folder of the shared backend, or an empty source when it has none.
    static TeamLogoSource shared();

    // The local file behind an allowed address, or nothing.
    std::optional<QString> fileFor(const QString& logoURL) const;

    const QString& storeFolder() const { return m_storeFolder; }

private:
    QString m_storeFolder;
};

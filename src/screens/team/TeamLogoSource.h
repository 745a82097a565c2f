#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace cloud {
class FileStorage;
} // namespace cloud

// Where a team logo may be loaded from. Any administrator writes "logoURL" and every member's
// app loads it, so an address is followed only into the current backend's own file store (a
// file inside the embedded store's folder, symbolic links resolved; an object under the
// server's files address), and read through that store with the signed-in account's access.
// Anything else (another folder or server, http elsewhere, a malformed text) is refused and
// logged, and the box shows its placeholder.
class TeamLogoSource final {
public:
    // `storage`: the backend's file store, which must outlive the source; none refuses every
    // address.
    explicit TeamLogoSource(cloud::FileStorage* storage = nullptr);

    // The file store of the shared backend, or an empty source when none could be opened.
    static TeamLogoSource shared();

    // The store path behind an allowed address, or nothing.
    std::optional<QString> pathFor(const QString& logoURL) const;
    // The stored bytes of a path from pathFor(), at most TeamLogoFile::maxFileBytes. Throws
    // CloudError (resourceExhausted for a larger object).
    QCoro::Task<QByteArray> download(QString path) const;

    cloud::FileStorage* storage() const { return m_storage; }

private:
    cloud::FileStorage* m_storage;
};

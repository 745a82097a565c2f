#pragma once

#include <QString>

namespace cloud::local {

// Maps a file-store path ("team_logos/ABC.jpg") to a file under the store's folder. A path that
// is empty, absolute, has "." or ".." or empty segments, a backslash or a NUL is refused, and so
// is one that leaves the folder through a symbolic link.
class StoragePath final {
public:
    static bool isValid(const QString& path);
    // The file for the path; throws CloudError invalidArgument (storage domain) when refused.
    // With createFolders, missing parent folders are made.
    static QString resolve(const QString& root, const QString& path, bool createFolders);
};

} // namespace cloud::local

#pragma once

#include "cloud/wire/Endpoints.h"

#include <QString>
#include <QStringView>

namespace cloud::wire {

// Finds the endpoint a request asks for in endpoints(): one routing for the server and the test
// fake, so both answer an unknown path or an unserved method alike.
class RouteTable final {
public:
    RouteTable() = delete;

    // Null when no endpoint serves `method` on `path`: an unknown path, or a method the path does
    // not serve. A path that some endpoint names whole is never taken by a prefix endpoint,
    // whatever the method: "/v1/files/url" is an endpoint, not a file named "url".
    static const Endpoint* find(QStringView method, QStringView path);

    // The methods some endpoint serves on `path`, in alphabetical order ("GET, PUT"), for the
    // Allow header of a request whose method it does not serve; empty for a path none serves.
    static QString allowedMethods(QStringView path);
};

} // namespace cloud::wire

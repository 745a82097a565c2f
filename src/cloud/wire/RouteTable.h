#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace cloud::wire {

// How a route's path meets a request's: the whole path, or its beginning (a file's address).
enum class PathMatch { whole, prefix };

template <typename Target> struct Route {
    QLatin1String method;
    QLatin1String path;
    PathMatch match;
    Target target;
};

// The endpoints one side of the wire serves: method + path -> target. The server and the test
// fake each keep one of their own targets, over the paths of WirePaths.
template <typename Target> class RouteTable final {
public:
    explicit RouteTable(std::vector<Route<Target>> routes)
        : m_routes(std::move(routes))
    {
    }

    // Null when no route serves `method` on `path`: an unknown path, or a method the path does
    // not serve. A path that some route names whole is never taken by a prefix route, whatever
    // the method: "/v1/files/url" is an endpoint, not a file named "url".
    const Route<Target>* find(QStringView method, QStringView path) const
    {
        bool named = false;
        for (const Route<Target>& route : m_routes) {
            if (route.match != PathMatch::whole || route.path != path)
                continue;
            if (route.method == method)
                return &route;
            named = true;
        }
        if (named)
            return nullptr;
        for (const Route<Target>& route : m_routes) {
            if (route.match == PathMatch::prefix && route.method == method && path.startsWith(route.path))
                return &route;
        }
        return nullptr;
    }

    const std::vector<Route<Target>>& routes() const { return m_routes; }

private:
    std::vector<Route<Target>> m_routes;
};

} // namespace cloud::wire

/*
 * Finds the endpoint for a method and path by scanning the shared list, whole paths before
 * prefixes.
 */
#include "cloud/wire/RouteTable.h"

#include <QStringList>

namespace cloud::wire {

const Endpoint* RouteTable::find(QStringView method, QStringView path)
{
    bool named = false;
    for (const Endpoint& endpoint : endpoints()) {
        if (endpoint.match != PathMatch::whole || endpoint.path != path)
            continue;
        if (endpoint.method == method)
            return &endpoint;
        // Without this flag a DELETE on the path of fileUrl would go on to the prefix rows and
        // reach deleteFile.
        named = true;
    }
    if (named)
        return nullptr;
    for (const Endpoint& endpoint : endpoints()) {
        if (endpoint.match == PathMatch::prefix && endpoint.method == method && path.startsWith(endpoint.path))
            return &endpoint;
    }
    return nullptr;
}

QString RouteTable::allowedMethods(QStringView path)
{
    QStringList methods;
    for (const Endpoint& endpoint : endpoints()) {
        const QString method = endpoint.method;
        // Asking find() keeps its precedence of whole paths, so no method is listed that find()
        // would refuse.
        if (!methods.contains(method) && find(method, path))
            methods.append(method);
    }
    methods.sort(); // the same order however the list is laid out
    return methods.join(QLatin1String(", "));
}

} // namespace cloud::wire

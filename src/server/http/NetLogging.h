#pragma once

#include <QLoggingCategory>

// The server's network side: the listening socket's failures and its limits being reached.
Q_DECLARE_LOGGING_CATEGORY(lcServerNet)

// One line per answered request (method, path without its query, status, duration, instance):
// off unless QT_LOGGING_RULES="quibly.server.requests.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcServerRequests)

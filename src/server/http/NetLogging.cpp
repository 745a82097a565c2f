/*
 * Defines the network log categories; the request category starts at info level.
 */
#include "server/http/NetLogging.h"

Q_LOGGING_CATEGORY(lcServerNet, "quibly.server.net")
Q_LOGGING_CATEGORY(lcServerRequests, "quibly.server.requests", QtInfoMsg)

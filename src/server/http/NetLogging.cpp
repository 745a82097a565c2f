#include "server/http/NetLogging.h"

Q_LOGGING_CATEGORY(lcServerNet, "quibly.server.net")

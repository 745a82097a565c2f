/*
 * Holds the single definition of the logging category the header declares.
 */
#include "server/store/StoreLogging.h"

Q_LOGGING_CATEGORY(lcServerStore, "quibly.server.store")

/*
 * Defines the logging category behind lcCloud, whose messages filter rules select as
 * "quibly.cloud".
 */
#include "cloud/CloudLogging.h"

Q_LOGGING_CATEGORY(lcCloud, "quibly.cloud")

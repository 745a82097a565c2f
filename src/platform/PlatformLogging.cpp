/*
 * Defines the platform code's logging categories, filtered at run time by these names.
 */
#include "platform/PlatformLogging.h"

Q_LOGGING_CATEGORY(lcX11, "quibly.x11")
Q_LOGGING_CATEGORY(lcAtspi, "quibly.atspi")
Q_LOGGING_CATEGORY(lcDesktop, "quibly.desktop")

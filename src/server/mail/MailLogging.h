#pragma once

#include <QLoggingCategory>

// The server's outgoing mail: attempts that failed, messages given up on.
Q_DECLARE_LOGGING_CATEGORY(lcServerMail)

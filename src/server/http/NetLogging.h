#pragma once

#include <QLoggingCategory>

// The server's network side: the listening socket's failures and its limits being reached.
Q_DECLARE_LOGGING_CATEGORY(lcServerNet)

#pragma once

#include <QLoggingCategory>

// The server's store: connection losses, failing callbacks. A category rather than the app's
// log, so the server chooses where its lines go (journal, console) through Qt's message handler.
Q_DECLARE_LOGGING_CATEGORY(lcServerStore)

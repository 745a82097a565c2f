#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The name of the application the user works in, for the reply prompt.
class FrontmostApplication {
public:
    virtual ~FrontmostApplication() = default;
    // Empty when it cannot be told (no display, no active window, nothing answers).
    virtual QCoro::Task<QString> frontmostApplicationName() = 0;
};

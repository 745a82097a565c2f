#pragma once

#include "cloud/Value.h"

#include <QCoro/QCoroTask>

namespace cloud {

// Callable functions. A failure is a CloudError in the functions domain: its code, its message
// as localized description and the function's details().
class Functions {
public:
    virtual ~Functions() = default;

    virtual QCoro::Task<Value> call(QString name, ValueMap data) = 0;
};

} // namespace cloud

#pragma once

#include "cloud/local/FunctionContext.h"

#include <QHash>

namespace cloud::local {

// The callable functions of the backend, by name. The team functions are registered at start-up
// (registerTeamFunctions in the app, registerServerFunctions in the server).
class FunctionRegistry final {
public:
    // Replaces a function registered earlier under the same name.
    void registerFunction(const QString& name, CallableFunction function);
    // nullptr when no function has that name.
    const CallableFunction* find(const QString& name) const;

private:
    QHash<QString, CallableFunction> m_functions;
};

} // namespace cloud::local

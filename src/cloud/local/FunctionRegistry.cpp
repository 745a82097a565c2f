/*
 * Keeps callable functions in a hash by name; the pointer find returns may dangle after a later
 * registerFunction call.
 */
#include "cloud/local/FunctionRegistry.h"

namespace cloud::local {

void FunctionRegistry::registerFunction(const QString& name, CallableFunction function)
{
    m_functions.insert(name, std::move(function));
}

const CallableFunction* FunctionRegistry::find(const QString& name) const
{
    auto it = m_functions.constFind(name);
    return it == m_functions.constEnd() ? nullptr : &it.value();
}

} // namespace cloud::local

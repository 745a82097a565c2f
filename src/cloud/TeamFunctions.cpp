/*
 * Connects the dissolve function to an in-process backend by registering a callback under its
 * backend name.
 */
#include "cloud/TeamFunctions.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudServices.h"
#include "cloud/local/DissolveTeamFunction.h"
#include "cloud/local/FunctionContext.h"
#include "cloud/local/FunctionRegistry.h"
#include "cloud/local/LocalBackend.h"
#include "cloud/local/SqliteStore.h"

namespace cloud::local {

void registerTeamFunctions(CloudServices& services)
{
    FunctionRegistry* registry = services.functionRegistry();
    if (!registry)
        return;
    LocalBackend* backend = services.localBackend();
    const QString filesDirectory = backend ? backend->filesDirectory() : QString();
    DissolveTeamFunction::AccountEmail accountEmail;
    if (backend)
        accountEmail = DissolveTeamFunction::accountEmailIn(backend->store());
    // The callback outlives this call, so it captures the directory and the email lookup by value
    // and holds no reference to services. The lookup is made from the backend's own store, so each
    // backend needs its own registration.
    registry->registerFunction(BackendNames::dissolveTeamFunction,
        [filesDirectory, accountEmail](FunctionContext& context, const ValueMap& data) {
            return DissolveTeamFunction::run(context, data, filesDirectory, accountEmail);
        });
}

} // namespace cloud::local

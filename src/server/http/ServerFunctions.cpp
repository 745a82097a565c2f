#include "server/http/ServerFunctions.h"

#include "cloud/BackendNames.h"
#include "cloud/local/DissolveTeamFunction.h"
#include "cloud/local/FunctionContext.h"
#include "cloud/local/FunctionRegistry.h"
#include "server/store/FileStore.h"

namespace server {

void registerServerFunctions(
    cloud::local::FunctionRegistry& registry, FileStore& files, cloud::local::AccountStore& accounts)
{
    const auto accountEmail = cloud::local::DissolveTeamFunction::accountEmailIn(accounts);
    registry.registerFunction(cloud::BackendNames::dissolveTeamFunction,
        [&files, accountEmail](cloud::local::FunctionContext& context, const cloud::ValueMap& data) {
            // No files folder: the function's documents only; the logo
            // goes from the server's store once they are committed.
            cloud::Value result = cloud::local::DissolveTeamFunction::run(context, data, QString(), accountEmail);
            // run() refuses data without a text team id, so the text is there.
            const cloud::Value teamIdValue = data.value(cloud::BackendNames::dissolveTeamIdArgument);
            const QString teamId = *teamIdValue.string();
            context.afterCommit([&files, teamId] { files.remove(cloud::BackendNames::teamLogoPath(teamId)); });
            return result;
        });
}

} // namespace server

#pragma once

namespace cloud {
class CloudServices;
}

namespace cloud::local {

// Registers the team functions with the services' in-process backend; does nothing for a
// backend whose functions run elsewhere. App start-up and tests call it once per backend.
// Beside CloudServices rather than with the function itself: quibly-server registers its own
// (registerServerFunctions) and must not link the app's services.
void registerTeamFunctions(CloudServices& services);

} // namespace cloud::local

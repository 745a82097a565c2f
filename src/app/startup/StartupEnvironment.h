#pragma once

#include "common/ReplyTone.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace cloud {
class CloudServices;
}
class AppSettings;
class PermissionChecksPlatform;

// What the start-up sequence works on. The defaults are the application's own: the shared
// cloud services (the embedded backend), the desktop's permission checks, its settings file.
struct StartupEnvironment {
    // Must outlive the QuiblyApp; null: QuiblyApp opens the application's own settings file.
    AppSettings* settings = nullptr;
    // Null: cloud::CloudServices::shared().
    cloud::CloudServices* cloud = nullptr;
    // Null: PermissionChecksPlatform::shared().
    PermissionChecksPlatform* permissions = nullptr;
    // Keeps the account credentials in Quibly's own store, shared with no other program;
    // throws a QuiblyError when that cannot be set. Empty: nothing to set (the embedded
    // backend keeps its session in its own private database file).
    std::function<void()> configureCredentialStore;
    // Asks the user for the tone of one reply; the window layer hands in its tone panel.
    std::function<QCoro::Task<std::optional<ReplyTone>>()> selectTone;
    // Takes the start-up work the first window does not need (the accessibility and
    // notification checks, which only log; loading the network reachability backend; the
    // keyring's calls) and runs it once that window is on screen, so that the window waits for
    // neither the accessibility bus nor a plugin nor the keyring. Empty: the work runs in place,
    // in the start-up sequence's order.
    std::function<void(std::function<void()>)> afterFirstWindow;
};

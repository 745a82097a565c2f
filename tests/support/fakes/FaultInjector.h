#pragma once

#include "cloud/CloudError.h"
#include "cloud/CloudServices.h"

#include <QHash>

#include <chrono>
#include <memory>
#include <optional>

namespace cloud {

// The calls a FaultInjector can fail or slow down.
enum class CloudCall {
    getDocument,
    setDocument,
    updateDocument,
    deleteDocument,
    commit,
    getDocuments,
    addDocumentListener,
    addQueryListener,
    createUser,
    signIn,
    signOut,
    sendPasswordReset,
    upload,
    downloadUrl,
    deleteFile,
    download,
    callFunction,
};

// For the services' tests: wraps real CloudServices so that the next N calls of a kind fail
// with a chosen error, or every call of a kind waits first. A failing listener registration
// delivers the error to its callback (queued) and registers nothing.
class FaultInjector final {
public:
    void failNext(CloudCall call, int count, CloudError error);
    // Delays every later call of this kind (not listeners and not signOut, which are synchronous).
    void setDelay(CloudCall call, std::chrono::milliseconds delay);
    // How many calls of the kind went through the wrapper, failed ones included.
    int callCount(CloudCall call) const { return m_calls.value(call); }

    // Counts the call and returns the failure it must end with, if any.
    std::optional<CloudError> take(CloudCall call);
    std::chrono::milliseconds delay(CloudCall call) const { return m_delays.value(call); }

    // Services that pass every call through the injector to `inner`.
    static std::shared_ptr<CloudServices> wrap(
        const std::shared_ptr<CloudServices>& inner, std::shared_ptr<FaultInjector> injector);

private:
    struct Failure {
        int remaining = 0;
        std::optional<CloudError> error;
    };
    QHash<CloudCall, Failure> m_failures;
    QHash<CloudCall, std::chrono::milliseconds> m_delays;
    QHash<CloudCall, int> m_calls;
};

} // namespace cloud

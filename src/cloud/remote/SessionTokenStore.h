#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace cloud::remote {

// Where the remote backend keeps its session between runs (the app hands in its secret
// store). The text it keeps is opaque to the store. Every call ends in bounded time and throws
// a std::exception on failure; a missing entry reads as nullopt and removing it succeeds.
class SessionTokenStore {
public:
    virtual ~SessionTokenStore() = default;

    virtual QCoro::Task<std::optional<QString>> readSession() = 0;
    virtual QCoro::Task<> writeSession(QString session) = 0;
    virtual QCoro::Task<> removeSession() = 0;
};

} // namespace cloud::remote

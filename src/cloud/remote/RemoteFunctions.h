#pragma once

#include "cloud/Functions.h"

#include <memory>

namespace cloud::remote {

class RemoteBackend;

// Callable functions run by the Quibly server, in the client's request order.
class RemoteFunctions final : public Functions {
public:
    explicit RemoteFunctions(std::shared_ptr<RemoteBackend> backend);

    QCoro::Task<Value> call(QString name, ValueMap data) override;

private:
    std::shared_ptr<RemoteBackend> m_backend;
};

} // namespace cloud::remote

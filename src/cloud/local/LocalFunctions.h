#pragma once

#include "cloud/Functions.h"

#include <memory>

namespace cloud::local {

class LocalBackend;

// Callable functions of the embedded backend, run in-process in one transaction.
class LocalFunctions final : public Functions {
public:
    explicit LocalFunctions(std::shared_ptr<LocalBackend> backend);

    QCoro::Task<Value> call(QString name, ValueMap data) override;

private:
    std::shared_ptr<LocalBackend> m_backend;
};

} // namespace cloud::local

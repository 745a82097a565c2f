/*
 * Answers each query with the current value of a public name that tests may change.
 */
#pragma once

#include "platform/FrontmostApplication.h"

class FrontmostApplicationFake final : public FrontmostApplication {
public:
    explicit FrontmostApplicationFake(QString name = {})
        : name(std::move(name))
    {
    }
    QCoro::Task<QString> frontmostApplicationName() override { co_return name; }

    QString name;
};

/*
 * Reports as the frontmost application whatever name the test gave, empty unless one is set.
 */
#pragma once

#include "platform/FrontmostApplication.h"

class FakeFrontmostApplication final : public FrontmostApplication {
public:
    explicit FakeFrontmostApplication(QString name = {})
        : name(std::move(name))
    {
    }
    QCoro::Task<QString> frontmostApplicationName() override { co_return name; }

    QString name;
};

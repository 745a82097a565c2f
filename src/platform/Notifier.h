#pragma once

#include <QCoro/QCoroTask>

#include <QObject>

// Desktop notifications titled with the product name.
class Notifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~Notifier() override = default;

    // Posts one notification with `body` and returns at once. Nothing waits for the server;
    // a failure (no server, an error reply) is only logged.
    virtual void notify(const QString& body) = 0;

    // True when a notification server answers within a short time; false otherwise. Never throws.
    virtual QCoro::Task<bool> isAuthorized() = 0;
};

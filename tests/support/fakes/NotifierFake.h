/*
 * Lets tests read back, in order, the notifications that code under test sent, and choose the
 * answer to the authorization question, which is yes at first.
 */
#pragma once

#include "platform/Notifier.h"

#include <QStringList>

// Records every body; authorization is whatever the test sets.
class NotifierFake final : public Notifier {
    Q_OBJECT

public:
    explicit NotifierFake(QObject* parent = nullptr);

    void notify(const QString& body) override;
    QCoro::Task<bool> isAuthorized() override;

    QStringList bodies() const { return m_bodies; }
    void setAuthorized(bool authorized) { m_authorized = authorized; }

private:
    QStringList m_bodies;
    bool m_authorized = true;
};

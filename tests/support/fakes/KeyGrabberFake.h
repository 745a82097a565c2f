#pragma once

#include "platform/KeyGrabber.h"

// Records what would have been grabbed; tests press keys through it.
class KeyGrabberFake final : public KeyGrabber {
    Q_OBJECT

public:
    explicit KeyGrabberFake(QObject* parent = nullptr);

    bool grab(const QList<Qt::Key>& keys) override;
    void release() override;
    bool isGrabbing() const override { return !m_keys.isEmpty(); }

    QList<Qt::Key> grabbedKeys() const { return m_keys; }
    int grabCount() const { return m_grabCount; }
    int releaseCount() const { return m_releaseCount; }

    // Delivers a key press as the desktop would: only while grabbing.
    void press(const QString& characters);

private:
    QList<Qt::Key> m_keys;
    int m_grabCount = 0;
    int m_releaseCount = 0;
};

#pragma once

#include <QList>
#include <QObject>

#include <memory>

// Takes keys away from the focused application for a while, so that a key meant for a
// floating panel that never takes focus cannot also type into the window behind it.
class KeyGrabber : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~KeyGrabber() override = default;

    // The grabber for the running desktop: the X11 one on the xcb platform, otherwise one
    // that grabs nothing (offscreen tests, Wayland without XWayland).
    static std::unique_ptr<KeyGrabber> createForPlatform();

    // Grabs the keys (Qt::Key_A..Qt::Key_Z, Qt::Key_Escape), alone or with Shift, whatever the
    // lock keys are. Replaces an earlier grab. Returns false when none could be grabbed (no
    // display, or another client holds them); the keys then keep going to the focused window.
    virtual bool grab(const QList<Qt::Key>& keys) = 0;

    // Gives every grabbed key back. Safe to call when nothing is grabbed.
    virtual void release() = 0;

    virtual bool isGrabbing() const = 0;

signals:
    // A grabbed key went down. `characters` is what the key types ("a", "C", "\x1b" for Escape).
    void keyPressed(const QString& characters);
};

#pragma once

#include "platform/KeyGrabber.h"

#include <QHash>

class QSocketNotifier;
struct _XDisplay;

// Passive grabs on the root window through a connection of its own: the grabbed presses
// come to us and never to the focused client. Qt's own xcb connection is left alone.
class KeyGrabberX11 final : public KeyGrabber {
    Q_OBJECT

public:
    // Opens its own connection to $DISPLAY; without one every grab fails quietly.
    explicit KeyGrabberX11(QObject* parent = nullptr);
    ~KeyGrabberX11() override;

    bool grab(const QList<Qt::Key>& keys) override;
    void release() override;
    bool isGrabbing() const override { return !m_grabbed.isEmpty(); }

private:
    void readEvents();

    _XDisplay* m_display = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QList<unsigned int> m_grabbed; // keycodes
};

#pragma once

#include <QObject>

// What coroutines waiting on an X connection wait for: "events were read, look again".
// Kept apart from the connection, and shared with the waiters, because a queued signal of a
// destroyed object never arrives: the connection pokes it once more as it goes.
class X11EventSignal final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void poke() { Q_EMIT poked(); }

Q_SIGNALS:
    void poked();
};

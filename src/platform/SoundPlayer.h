#pragma once

#include <QObject>

// Plays Quibly's short named sounds.
class SoundPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SoundPlayer() override = default;

    // Starts the named sound and returns at once, without waiting for its end. False when no
    // sound has that name (nothing plays). True otherwise, also when there is no audio device:
    // then nothing is heard.
    virtual bool play(const QString& name) = 0;

    // The desktop's bell, for a name that is not one of ours.
    virtual void beep() = 0;
};

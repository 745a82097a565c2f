#pragma once

#include "platform/SoundPlayer.h"

#include <QStringList>

// Records what would have been heard: sound names, and "beep" for the bell.
class SoundPlayerFake final : public SoundPlayer {
    Q_OBJECT

public:
    explicit SoundPlayerFake(QObject* parent = nullptr);

    bool play(const QString& name) override;
    void beep() override;

    QStringList played() const { return m_played; }

private:
    QStringList m_played;
};

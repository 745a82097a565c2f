#pragma once

#include "platform/SoundPlayer.h"

#include <QSet>

#include <cstdint>

struct ca_context;

// Plays the synthesized sounds through libcanberra (PulseAudio or ALSA). The WAV files are
// written once into the cache folder, because libcanberra plays files, not memory.
// Without an audio device the first play fails fast, warns once, and every later play is silent.
class SoundPlayerCanberra final : public SoundPlayer {
    Q_OBJECT

public:
    // `cacheDir` empty: the application's cache location.
    explicit SoundPlayerCanberra(const QString& cacheDir = QString(), QObject* parent = nullptr);
    ~SoundPlayerCanberra() override;

    bool play(const QString& name) override;
    void beep() override;

    // False once the audio output was found missing.
    bool isAvailable() const { return !m_unavailable; }
    // The file that holds the named sound, written on first use; empty when it cannot be written.
    QString soundFile(const QString& name);

private:
    bool ensureContext();
    void giveUp(const QString& reason);

    QString m_cacheDir;
    QSet<QString> m_written;
    ca_context* m_context = nullptr;
    bool m_unavailable = false;
    uint32_t m_nextId = 1;
};

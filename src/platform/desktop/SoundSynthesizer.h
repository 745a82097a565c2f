#pragma once

#include <QByteArray>
#include <QStringList>

// Quibly's own completion sounds: each name is a short tone pattern computed here, so no
// third-party audio file ships with the app. Output: 16-bit mono PCM WAV.
class SoundSynthesizer final {
public:
    static constexpr int kSampleRate = 44100;

    // The names of the sounds, in their canonical order ("Glass" first).
    static QStringList soundNames();

    // The complete WAV file of the named sound (same bytes on every call); empty for an unknown name.
    static QByteArray wav(const QString& name);
};

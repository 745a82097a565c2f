/*
 * Turns a named pattern of notes into a complete WAV file held in memory. A lookup in a constant
 * table yields the notes, each note is added sample by sample into one buffer of doubles sized for
 * the whole pattern, and the buffer is then clipped and packed behind a 44-byte header. The table
 * is the only shared state and is not changed once built, so calls do not depend on each other.
 */
#include "platform/desktop/SoundSynthesizer.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

// Noise takes no pitch from the note's frequencies, which is why the noise voice in the table
// leaves both at 0.
enum class Wave { sine, square, noise };

// One voice: a frequency glide under an envelope that rises in `attackMs` and then decays.
struct Note {
    // Counted from the start of the pattern, so notes with the same start sound together. The
    // table fills these fields by position and leaves out trailing ones, so a new field belongs at
    // the end, with a default.
    int startMs;
    int lengthMs;
    double fromHz;
    double toHz;
    double level; // 0..1
    Wave wave = Wave::sine;
    int attackMs = 4;
};

struct Pattern {
    const char* name;
    std::vector<Note> notes;
};

const std::vector<Pattern>& patterns()
{
    // Built on the first call and kept until exit, so pointers into it stay valid. Its order is
    // the order in which the names are listed.
    static const std::vector<Pattern> table {
        { "Glass", { { 0, 320, 1760, 1760, 0.5 }, { 0, 260, 2637, 2637, 0.25 } } },
        { "Ping", { { 0, 220, 1320, 1320, 0.6 } } },
        { "Pop", { { 0, 70, 380, 950, 0.7 } } },
        { "Purr",
            { { 0, 90, 180, 160, 0.5, Wave::square, 10 }, { 120, 90, 180, 160, 0.5, Wave::square, 10 },
                { 240, 90, 180, 160, 0.5, Wave::square, 10 } } },
        { "Tink", { { 0, 110, 2500, 2500, 0.5 }, { 0, 80, 3750, 3750, 0.2 } } },
        { "Blow", { { 0, 360, 0, 0, 0.35, Wave::noise, 120 }, { 0, 360, 320, 180, 0.2, Wave::sine, 120 } } },
        { "Bottle", { { 0, 260, 600, 590, 0.55, Wave::sine, 8 }, { 0, 200, 1200, 1180, 0.2 } } },
        { "Frog", { { 0, 110, 320, 190, 0.55, Wave::square }, { 150, 130, 320, 170, 0.55, Wave::square } } },
        { "Funk",
            { { 0, 90, 440, 440, 0.45, Wave::square }, { 110, 90, 554, 554, 0.45, Wave::square },
                { 220, 140, 659, 659, 0.45, Wave::square } } },
        { "Hero",
            { { 0, 90, 523, 523, 0.5 }, { 90, 90, 659, 659, 0.5 }, { 180, 90, 784, 784, 0.5 },
                { 270, 130, 1047, 1047, 0.55 } } },
        { "Morse",
            { { 0, 50, 800, 800, 0.5, Wave::sine, 2 }, { 90, 50, 800, 800, 0.5, Wave::sine, 2 },
                { 180, 150, 800, 800, 0.5, Wave::sine, 2 } } },
        { "Submarine", { { 0, 400, 350, 340, 0.6, Wave::sine, 15 } } },
        { "Sosumi", { { 0, 140, 880, 880, 0.5 }, { 150, 200, 660, 660, 0.5 } } },
        { "Basso", { { 0, 280, 110, 105, 0.6, Wave::sine, 6 }, { 0, 280, 220, 210, 0.3, Wave::sine, 6 } } },
    };
    return table;
}

// Exact, case-sensitive match; null for an unknown name. The caller does not own the result.
const Pattern* findPattern(const QString& name)
{
    const auto& table = patterns();
    const auto found
        = std::find_if(table.begin(), table.end(), [&](const Pattern& p) { return name == QLatin1String(p.name); });
    return found == table.end() ? nullptr : &*found;
}

int samplesOf(int ms)
{
    // Rounds down: 4 ms gives 176 samples, not 176.4. The product is computed in int, which holds
    // up to 48695 ms.
    return ms * SoundSynthesizer::kSampleRate / 1000;
}

double envelope(int index, int attack, int length)
{
    // A linear rise from 0 keeps the note from starting with a click.
    if (index < attack)
        return static_cast<double>(index) / attack;
    // Exponential fall to about -40 dB at the end of the note.
    const double t = static_cast<double>(index - attack) / std::max(1, length - attack);
    // The factor starts at 1 when the attack ends and falls towards exp(-4.6), about 0.01.
    return std::exp(-4.6 * t);
}

// Adds one note into `mix`. The noise source is a fixed LCG, so every build makes the same bytes.
void addNote(std::vector<double>& mix, const Note& note)
{
    const int start = samplesOf(note.startMs);
    const int length = samplesOf(note.lengthMs);
    const int attack = std::max(1, samplesOf(note.attackMs));
    double phase = 0;
    uint32_t seed = 0x51b1u;
    for (int i = 0; i < length; ++i) {
        const double hz = note.fromHz + (note.toHz - note.fromHz) * i / length;
        // The phase is accumulated rather than computed as frequency times time, so the wave stays
        // continuous while the frequency glides.
        phase += 2 * std::numbers::pi * hz / SoundSynthesizer::kSampleRate;
        double value = std::sin(phase);
        if (note.wave == Wave::square)
            value = value >= 0 ? 0.6 : -0.6; // softer than a full square
        if (note.wave == Wave::noise) {
            // Unsigned arithmetic wraps at 32 bits, as the generator needs. The upper 24 bits
            // divided by 2^23 give 0 up to just under 2, shifted to the range -1 to just under 1.
            seed = seed * 1664525u + 1013904223u;
            value = static_cast<double>(seed >> 8) / (1 << 23) - 1.0;
        }
        // Adding lets overlapping notes sound together. The index stays inside the buffer because
        // start and length are each rounded down, so their sum cannot exceed the rounded end of
        // the pattern.
        mix[static_cast<size_t>(start + i)] += value * note.level * envelope(i, attack, length);
    }
}

// WAV fields are little-endian; converting explicitly gives the same bytes on any host.
void appendLe32(QByteArray& out, uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray& out, uint16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

QByteArray encodeWav(const std::vector<double>& mix)
{
    const auto dataBytes = static_cast<uint32_t>(mix.size() * 2);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(44 + dataBytes));
    out.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    appendLe32(out, 36 + dataBytes);
    out.append("WAVEfmt ", 8);
    appendLe32(out, 16); // fmt chunk size
    appendLe16(out, 1); // PCM
    appendLe16(out, 1); // mono
    appendLe32(out, SoundSynthesizer::kSampleRate); // sample rate
    appendLe32(out, SoundSynthesizer::kSampleRate * 2); // byte rate
    appendLe16(out, 2); // block align
    appendLe16(out, 16); // bits per sample
    out.append("data", 4);
    appendLe32(out, dataBytes);
    for (double sample : mix) {
        // Summed notes may go beyond full scale, and without the clamp they would wrap around in
        // 16 bits. The cast to unsigned keeps the bit pattern: -1.0 becomes -32767, stored as
        // 0x8001.
        const double clipped = std::clamp(sample, -1.0, 1.0);
        appendLe16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(clipped * 32767))));
    }
    return out;
}

} // namespace

QStringList SoundSynthesizer::soundNames()
{
    QStringList names;
    for (const Pattern& pattern : patterns())
        names << QString::fromLatin1(pattern.name);
    return names;
}

QByteArray SoundSynthesizer::wav(const QString& name)
{
    const Pattern* pattern = findPattern(name);
    if (!pattern)
        return {};
    // The buffer must reach the latest end of any note, not just that of the last one listed. For
    // "Purr" that is 240 + 90 = 330 ms, or 14553 samples.
    int endMs = 0;
    for (const Note& note : pattern->notes)
        endMs = std::max(endMs, note.startMs + note.lengthMs);
    std::vector<double> mix(static_cast<size_t>(samplesOf(endMs)), 0.0);
    for (const Note& note : pattern->notes)
        addNote(mix, note);
    return encodeWav(mix);
}

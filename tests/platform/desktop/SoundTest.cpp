/*
 * Checks that the synthesized completion sounds are well-formed WAV data and that playing them
 * leaves nothing behind. The first test runs the bytes through a small header parser, and the
 * second compares a cached file with a fresh synthesis. The playing tests take a baseline of open
 * descriptors and threads after the first play, then play a hundred more sounds and compare. One
 * does so with whatever output the machine has, the other against a PulseAudio server it starts
 * itself.
 */
#include "common/CompletionSound.h"
#include "platform/desktop/SoundPlayerCanberra.h"
#include "platform/desktop/SoundSynthesizer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

// The other fields may be filled in even when valid is false, so check valid first.
struct WavInfo {
    bool valid = false;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    double durationMs = 0;
    int peak = 0;
};

uint32_t le32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<uint32_t>(bytes.constData() + at);
}

uint16_t le16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<uint16_t>(bytes.constData() + at);
}

// Reads the canonical 44-byte header that players expect, checking every size field.
WavInfo parse(const QByteArray& wav)
{
    WavInfo info;
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 8) != "WAVEfmt " || wav.mid(36, 4) != "data")
        return info;
    const uint32_t dataBytes = le32(wav, 40);
    // The RIFF size leaves out the first 8 bytes and the data size the whole header: 8820 data
    // bytes make an 8864-byte file with sizes 8856 and 8820. The format chunk must be 16 bytes
    // long with format 1, plain PCM.
    if (le32(wav, 4) != static_cast<uint32_t>(wav.size() - 8) || dataBytes != static_cast<uint32_t>(wav.size() - 44)
        || le32(wav, 16) != 16 || le16(wav, 20) != 1)
        return info;
    info.channels = le16(wav, 22);
    info.sampleRate = static_cast<int>(le32(wav, 24));
    info.bitsPerSample = le16(wav, 34);
    const int blockAlign = le16(wav, 32);
    // Mono 16-bit sound has 1 * 16 / 8 = 2 bytes per frame, and the byte rate is that times the
    // sample rate.
    if (blockAlign != info.channels * info.bitsPerSample / 8
        || le32(wav, 28) != static_cast<uint32_t>(info.sampleRate * blockAlign))
        return info;
    // 8820 bytes at 2 per frame are 4410 frames, which at 44100 Hz last 100 ms.
    info.durationMs = 1000.0 * dataBytes / blockAlign / info.sampleRate;
    // Widening to int before abs() keeps -32768 from overflowing, and an odd last byte is skipped.
    for (int at = 44; at + 1 < wav.size(); at += 2)
        info.peak = std::max(info.peak, std::abs(static_cast<int>(static_cast<int16_t>(le16(wav, at)))));
    info.valid = true;
    return info;
}

int openFileCount()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

int threadCount()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size());
}

// Global because a Qt message handler is a plain function and cannot carry state.
QStringList g_warnings;

void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

} // namespace

TEST(SoundTest, EveryCompletionSoundIsADistinctShortWav)
{
    QStringList storedNames;
    for (CompletionSound sound : allCases<CompletionSound>())
        storedNames << toRaw(sound);
    EXPECT_EQ(SoundSynthesizer::soundNames(), storedNames);

    // Equal byte arrays collapse into one entry, so the final size shows whether two names share a
    // sound.
    QSet<QByteArray> seen;
    for (const QString& name : storedNames) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray wav = SoundSynthesizer::wav(name);
        const WavInfo info = parse(wav);
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.sampleRate, SoundSynthesizer::kSampleRate);
        EXPECT_EQ(info.bitsPerSample, 16);
        EXPECT_GE(info.durationMs, 60);
        EXPECT_LE(info.durationMs, 450);
        EXPECT_GT(info.peak, 8000) << "audible";
        EXPECT_EQ(SoundSynthesizer::wav(name), wav) << "the same bytes every time";
        seen.insert(wav);
    }
    EXPECT_EQ(seen.size(), storedNames.size());
    EXPECT_TRUE(SoundSynthesizer::wav(QStringLiteral("glass")).isEmpty()) << "names are exact";
    EXPECT_TRUE(SoundSynthesizer::wav(QStringLiteral("Beep")).isEmpty());
}

TEST(SoundTest, SoundFilesAreWrittenOnceAndRepaired)
{
    QTemporaryDir cache;
    SoundPlayerCanberra player(cache.path() + QStringLiteral("/sounds"));
    const QString glass = QStringLiteral("Glass");
    {
        QDir().mkpath(cache.path() + QStringLiteral("/sounds"));
        // Leaving the block closes the file, so the wrong content is on disk before the player
        // looks.
        QFile stale(cache.path() + QStringLiteral("/sounds/Glass.wav"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("not this sound");
    }
    const QString path = player.soundFile(glass);
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), SoundSynthesizer::wav(glass));
    EXPECT_TRUE(player.soundFile(QStringLiteral("Nope")).isEmpty());
}

// There is no audio device where the tests run: playing must stay silent, cheap and quiet.
TEST(SoundTest, PlayingWithoutADeviceNeitherBlocksNorLeaksNorRepeatsWarnings)
{
    QTemporaryDir cache;
    SoundPlayerCanberra player(cache.path());
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);

    EXPECT_FALSE(player.play(QStringLiteral("NoSuchSound")));
    EXPECT_TRUE(player.play(QStringLiteral("Glass"))); // first use opens the output (or finds none)
    // Taken after the first play, since opening the output may add descriptors and threads that
    // stay while the player lives.
    const int files = openFileCount();
    const int threads = threadCount();
    const QStringList names = SoundSynthesizer::soundNames();
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(player.play(names[i % names.size()]));
    player.beep();

    qInstallMessageHandler(previous);
    EXPECT_EQ(openFileCount(), files);
    EXPECT_LE(threadCount(), threads);
    const auto audioWarnings = std::count_if(g_warnings.cbegin(), g_warnings.cend(),
        [](const QString& w) { return w.contains(QStringLiteral("no audio output")); });
    EXPECT_LE(audioWarnings, 1);
    // Without an output the warning must appear exactly once; with one, its absence is fine too.
    if (!player.isAvailable()) {
        EXPECT_EQ(audioWarnings, 1);
    }
}

// With a sound server (a PulseAudio null sink owned by the test) the sounds really play:
// the output opens once and a hundred plays leave no descriptors or threads behind.
TEST(SoundTest, PlaysThroughASoundServerWithoutLeaking)
{
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed";
    QTemporaryDir runtime;
    const QString socket = runtime.path() + QStringLiteral("/native");
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), runtime.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    server.setProcessEnvironment(environment);
    // The -n option skips the default script, so just the two modules named here are loaded.
    // Staying in the foreground keeps the server a child that terminate() can reach, and the idle
    // time of -1 stops it from quitting by itself.
    server.start(pulseaudio,
        { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--load=module-null-sink"),
            QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket });
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return QFile::exists(socket); }))
        << server.readAllStandardError().toStdString();
    // The client library reads this in the test's own process, so it must be set before the player
    // opens its output.
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());

    {
        // The inner scope ends the player while its server still runs.
        QTemporaryDir cache;
        SoundPlayerCanberra player(cache.path());
        EXPECT_TRUE(player.play(QStringLiteral("Hero")));
        ASSERT_TRUE(player.isAvailable());
        // The first test limits a sound to 450 ms, so by now this one has ended and does not raise
        // the baseline.
        QTest::qWait(500);
        const int files = openFileCount();
        const int threads = threadCount();
        const QStringList names = SoundSynthesizer::soundNames();
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(player.play(names[i % names.size()]));
        EXPECT_TRUE(player.isAvailable());
        // Every sound ends within half a second; then whatever a play held must be back.
        EXPECT_TRUE(TestUtils::waitUntil([&] { return openFileCount() <= files && threadCount() <= threads; }))
            << openFileCount() << " fds, " << threadCount() << " threads";
    }
    qunsetenv("PULSE_SERVER");
    server.terminate();
    server.waitForFinished(5000);
}

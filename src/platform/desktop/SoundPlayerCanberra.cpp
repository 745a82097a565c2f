/*
 * Plays named, synthesized sounds through libcanberra. play() checks the name, opens the audio
 * context when first needed, sees to it that the WAV file is in the cache folder, and queues that
 * file for playback. A failure to open the context or to start playback, other than sounds being
 * disabled, sets m_unavailable for the life of the object. A build without libcanberra reaches the
 * same state at the first play() of a known name.
 */
#include "platform/desktop/SoundPlayerCanberra.h"

#include "platform/PlatformLogging.h"
#include "platform/desktop/SoundSynthesizer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef QUIBLY_HAVE_CANBERRA
#include <canberra.h>
#endif

SoundPlayerCanberra::SoundPlayerCanberra(const QString& cacheDir, QObject* parent)
    : SoundPlayer(parent)
    , m_cacheDir(cacheDir.isEmpty()
              ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/sounds")
              : cacheDir)
{
}

SoundPlayerCanberra::~SoundPlayerCanberra()
{
#ifdef QUIBLY_HAVE_CANBERRA
    if (m_context)
        ca_context_destroy(m_context);
#endif
}

// Gives an empty path when there is no sound data or the file cannot be written. Such a failure is
// not noted in m_written, so the next call tries again.
QString SoundPlayerCanberra::soundFile(const QString& name)
{
    const QString path = m_cacheDir + QLatin1Char('/') + name + QStringLiteral(".wav");
    if (m_written.contains(name))
        return path;
    const QByteArray wav = SoundSynthesizer::wav(name);
    if (wav.isEmpty())
        return {};
    // A file left by an earlier version may hold other bytes: rewrite unless it matches.
    QFile existing(path);
    if (!(existing.open(QIODevice::ReadOnly) && existing.readAll() == wav)) {
        QDir().mkpath(m_cacheDir);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size() || !file.commit()) {
            qCWarning(lcDesktop) << "cannot write sound file" << path;
            return {};
        }
    }
    m_written.insert(name);
    return path;
}

// False means an unknown name and nothing else. A known sound that cannot be played still returns
// true, so the result does not tell whether anything was heard.
bool SoundPlayerCanberra::play(const QString& name)
{
    if (!SoundSynthesizer::soundNames().contains(name))
        return false;
    if (m_unavailable || !ensureContext())
        return true;
    const QString path = soundFile(name);
    if (path.isEmpty())
        return true;
#ifdef QUIBLY_HAVE_CANBERRA
    ca_proplist* props = nullptr;
    if (ca_proplist_create(&props) != CA_SUCCESS)
        return true;
    ca_proplist_sets(props, CA_PROP_MEDIA_FILENAME, QFile::encodeName(path).constData());
    ca_proplist_sets(props, CA_PROP_MEDIA_ROLE, "event");
    ca_proplist_sets(props, CA_PROP_EVENT_DESCRIPTION, name.toUtf8().constData());
    // Asynchronous: returns once playback is queued; the end is not waited for.
    const int result = ca_context_play_full(m_context, m_nextId++, props, nullptr, nullptr);
    ca_proplist_destroy(props);
    // Disabled sounds are a setting, not a broken output: the context is kept and the next play()
    // tries again.
    if (result != CA_SUCCESS && result != CA_ERROR_DISABLED)
        giveUp(QString::fromUtf8(ca_strerror(result)));
#endif
    return true;
}

void SoundPlayerCanberra::beep()
{
    QApplication::beep();
}

bool SoundPlayerCanberra::ensureContext()
{
#ifdef QUIBLY_HAVE_CANBERRA
    if (m_context)
        return true;
    ca_context* context = nullptr;
    int result = ca_context_create(&context);
    // Each step runs only if the one before it succeeded, so result keeps the first error for the
    // message below.
    if (result == CA_SUCCESS)
        result = ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Quibly", nullptr);
    if (result == CA_SUCCESS)
        result = ca_context_open(context);
    if (result != CA_SUCCESS) {
        // This context is not in m_context yet, so giveUp() would not destroy it.
        if (context)
            ca_context_destroy(context);
        giveUp(QString::fromUtf8(ca_strerror(result)));
        return false;
    }
    // Stored only once it is open, so a context found here by a later call is ready to play.
    m_context = context;
    return true;
#else
    giveUp(QStringLiteral("built without libcanberra"));
    return false;
#endif
}

void SoundPlayerCanberra::giveUp(const QString& reason)
{
    // Once, not on every reply: a machine without sound stays without sound.
    if (m_unavailable)
        return;
    m_unavailable = true;
    qCWarning(lcDesktop) << "no audio output, completion sounds stay silent:" << reason;
#ifdef QUIBLY_HAVE_CANBERRA
    // Reset to null after destruction, or the destructor would destroy the same context a second
    // time.
    if (m_context) {
        ca_context_destroy(m_context);
        m_context = nullptr;
    }
#endif
}

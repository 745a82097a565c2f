/*
 * Keeps the played sounds in call order; a name the synthesizer does not list returns false and is
 * not recorded.
 */
#include "support/fakes/SoundPlayerFake.h"

#include "platform/desktop/SoundSynthesizer.h"

SoundPlayerFake::SoundPlayerFake(QObject* parent)
    : SoundPlayer(parent)
{
}

bool SoundPlayerFake::play(const QString& name)
{
    if (!SoundSynthesizer::soundNames().contains(name))
        return false;
    m_played.append(name);
    return true;
}

void SoundPlayerFake::beep()
{
    m_played.append(QStringLiteral("beep"));
}

/*
 * Keeps the grab in memory, where a non-empty key list means grabbing.
 */
#include "support/fakes/KeyGrabberFake.h"

KeyGrabberFake::KeyGrabberFake(QObject* parent)
    : KeyGrabber(parent)
{
}

bool KeyGrabberFake::grab(const QList<Qt::Key>& keys)
{
    // An empty list ends an earlier grab without counting a release.
    m_keys = keys;
    ++m_grabCount;
    return !keys.isEmpty();
}

void KeyGrabberFake::release()
{
    if (m_keys.isEmpty())
        return;
    m_keys.clear();
    ++m_releaseCount;
}

void KeyGrabberFake::press(const QString& characters)
{
    if (isGrabbing())
        emit keyPressed(characters);
}

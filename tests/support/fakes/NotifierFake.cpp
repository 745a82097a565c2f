/*
 * Appends notification texts to a list and shows nothing on the desktop.
 */
#include "support/fakes/NotifierFake.h"

NotifierFake::NotifierFake(QObject* parent)
    : Notifier(parent)
{
}

void NotifierFake::notify(const QString& body)
{
    m_bodies.append(body);
}

QCoro::Task<bool> NotifierFake::isAuthorized()
{
    co_return m_authorized;
}

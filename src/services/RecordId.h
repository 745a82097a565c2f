#pragma once

#include <QString>
#include <QUuid>

// A new team, invitation or feedback id: a random UUID in its 36-character upper-case
// form ("8-4-4-4-12" hexadecimal digits), the form other clients of the same data use.
inline QString newRecordId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

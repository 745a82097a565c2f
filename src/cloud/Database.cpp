/*
 * Draws random document ids without checking them against stored ones.
 */
#include "cloud/Database.h"

#include <QRandomGenerator>

namespace cloud {

QString Database::generateId()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Leaves out the terminating NUL: 63 - 1 = 62, so bounded() yields indexes 0 to 61.
    constexpr int alphabetSize = sizeof(alphabet) - 1;
    QString id;
    id.reserve(20);
    for (int i = 0; i < 20; ++i)
        id.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(alphabetSize)]));
    return id;
}

} // namespace cloud

#include "common/MailAddress.h"

#include <QRegularExpression>

namespace MailAddress {

bool isValid(const QString& address)
{
    // Anchored as a whole: "$" would also match before a final line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+")));
    static const QString specials = QStringLiteral("<>()[],;:\\\"");
    if (!pattern.match(address).hasMatch())
        return false;
    for (const QChar c : address) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || specials.contains(c))
            return false;
    }
    return true;
}

} // namespace MailAddress

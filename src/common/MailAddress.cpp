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

QString key(const QString& address)
{
    // Normalised again after folding: folding can leave a sequence that composes differently.
    QString folded
        = address.normalized(QString::NormalizationForm_KC).toCaseFolded().normalized(QString::NormalizationForm_KC);
    const qsizetype at = folded.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return folded;
    while (folded.size() > at + 1 && folded.endsWith(QLatin1Char('.')))
        folded.chop(1);
    return folded;
}

bool isNormalized(const QString& address)
{
    return address.normalized(QString::NormalizationForm_KC) == address;
}

QString mailbox(const QString& address)
{
    const QString folded = key(address);
    const qsizetype at = folded.lastIndexOf(QLatin1Char('@'));
    if (at <= 0)
        return folded;
    const qsizetype plus = folded.indexOf(QLatin1Char('+'));
    // A local part that is all tag ("+x@") is a mailbox of its own.
    if (plus <= 0 || plus > at)
        return folded;
    return folded.left(plus) + folded.mid(at);
}

} // namespace MailAddress

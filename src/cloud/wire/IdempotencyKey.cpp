/*
 * Makes random keys for requests that may be repeated, and checks the form of keys that arrive.
 */
#include "cloud/wire/IdempotencyKey.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <algorithm>

namespace cloud::wire {

const QString IdempotencyKey::field = QStringLiteral("idempotencyKey");

QString IdempotencyKey::generate()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    // 16 bytes give 24 base64 characters, two of them padding; the 22 left lie within the limits
    // of isWellFormed.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool IdempotencyKey::isWellFormed(const QString& key)
{
    if (key.size() < minLength || key.size() > maxLength)
        return false;
    // Spelled out as ASCII ranges because QChar::isLetterOrNumber also accepts other scripts.
    return std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
            || u == u'_';
    });
}

} // namespace cloud::wire

#pragma once

#include "cloud/CloudError.h"

#include <pqxx/pqxx>

#include <QByteArray>
#include <QString>

#include <string>

namespace server {

// Text parameters go to libpq as C strings, which end at U+0000: "a\0b" would silently become
// "a". Such a text is refused instead (PostgreSQL text cannot hold it either).
inline std::string textParameter(const QString& text, const QString& domain = cloud::CloudError::databaseDomain)
{
    if (text.contains(QChar(0)))
        throw cloud::CloudError(
            domain, cloud::CloudError::invalidArgument, QStringLiteral("A name or text holds the character U+0000."));
    return text.toStdString();
}

inline QString textOf(const pqxx::field& field)
{
    return QString::fromUtf8(field.c_str(), qsizetype(field.size()));
}

inline QByteArray bytesOf(const pqxx::field& field)
{
    return QByteArray(field.c_str(), qsizetype(field.size()));
}

} // namespace server

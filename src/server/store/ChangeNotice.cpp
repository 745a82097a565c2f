/*
 * Builds the SQL that writes a change notice as a three-element JSON array, and reads such text
 * back.
 */
#include "server/store/ChangeNotice.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace server {

std::string ChangeNotice::payloadSql(const std::string& collection, const std::string& id, const std::string& version)
{
    return "json_build_array(" + collection + "::text, " + id + "::text, " + version + ")::text";
}

std::optional<ChangeNotice> ChangeNotice::parse(std::string_view payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(payload.data(), qsizetype(payload.size())));
    const QJsonArray array = document.array();
    // Text that is not a JSON array yields an empty one here, so the size check refuses it too.
    if (array.size() != 3 || !array[0].isString() || !array[1].isString() || !array[2].isDouble())
        return std::nullopt;
    return ChangeNotice { array[0].toString(), array[1].toString(), array[2].toInteger() };
}

} // namespace server

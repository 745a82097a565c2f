#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace server {

// One committed change of a document: where it is and the version it got (versions come from
// one sequence, so a later change of a document always has a higher one, also after a delete
// and a new creation). The document itself never travels: a listener reads it.
struct ChangeNotice {
    QString collection;
    QString id;
    qint64 version = 0;
    bool operator==(const ChangeNotice& other) const = default;

    // The SQL expression of a notice's text, for a writing statement to send; the arguments are
    // SQL expressions of the collection, the id and the new version.
    static std::string payloadSql(const std::string& collection, const std::string& id, const std::string& version);
    // The notice in such a text; absent for any other text.
    static std::optional<ChangeNotice> parse(std::string_view payload);
};

} // namespace server

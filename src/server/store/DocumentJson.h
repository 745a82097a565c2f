#pragma once

#include "cloud/Query.h"
#include "cloud/Value.h"

#include <QByteArray>

#include <optional>

namespace server {

// The jsonb form of a stored document. Strings stay plain JSON strings, so equality queries
// are jsonb containment (`data @> {"field": "text"}`) served by one GIN index for every
// field; bools, null and arrays are plain JSON too, integers plain JSON numbers (exact to
// 64 bits in jsonb). Everything JSON cannot tell apart is a one-key object:
//   {"d": "1.5"}  a double (text keeps -0, NaN and infinities, which jsonb numbers cannot)
//   {"t": 1765432109876}  a timestamp, milliseconds since the epoch (UTC)
//   {"m": {...}}  a map
//   {"z": "<base64>"}  a string holding U+0000, which jsonb refuses (its UTF-8, base64)
class DocumentJson final {
public:
    // Throws CloudError(invalidArgument) for a field name holding U+0000.
    static QByteArray encode(const cloud::ValueMap& document);
    // Throws CloudError(dataLoss) when the text is not a stored document.
    static cloud::ValueMap decode(const QByteArray& json);
    // The containment object that matches exactly the query's filters; absent when two filters
    // ask one field for different texts, or a field name holds U+0000 (nothing can match).
    static std::optional<QByteArray> filter(const cloud::Query& query);
};

} // namespace server

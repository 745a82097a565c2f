#pragma once

#include "cloud/Value.h"

#include <QByteArray>

namespace cloud::local {

// Stored form of a document: CBOR, which keeps integers, doubles, text, arrays and maps apart;
// timestamps carry their own tag with milliseconds since the epoch.
class ValueCodec final {
public:
    static QByteArray encode(const ValueMap& document);
    // Throws CloudError dataLoss when the bytes are not a stored document.
    static ValueMap decode(const QByteArray& bytes);
};

} // namespace cloud::local

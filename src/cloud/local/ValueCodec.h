#pragma once

#include "cloud/Value.h"

#include <QByteArray>

namespace cloud::local {

// Stored form of a document: CBOR, which keeps integers, doubles, text, arrays and maps apart;
// timestamps carry their own tag with milliseconds since the epoch.
class ValueCodec final {
public:
    // Linear in the document: written as a stream, never through a CBOR map that looks every
    // key up again.
    static QByteArray encode(const ValueMap& document);
    // What encode() would return the size of, counted without building it.
    static qint64 encodedSize(const ValueMap& document);
    // Throws CloudError dataLoss when the bytes are not a stored document.
    static ValueMap decode(const QByteArray& bytes);
};

} // namespace cloud::local

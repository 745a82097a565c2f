#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace server {

// The wire form of a document's fields (WireJson::fromFields) written straight from its stored
// text (DocumentJson, as PostgreSQL hands it back), token by token: a query's answer never
// builds the values, nor a JSON tree, of the documents it only passes on. Strings and field
// names are copied as they are stored (already JSON text); only integers, doubles, timestamps
// and the tagged forms are written anew, so the client reads the same values as from WireJson.
class DocumentWireJson final {
public:
    // Appends the fields object to `out`. Throws CloudError(dataLoss) when the text is not a
    // stored document (what was appended before the throw is then of no use).
    static void appendFields(QByteArrayView stored, QByteArray& out);
    // Appends UTF-8 text as a JSON string, escaping only what JSON requires.
    static void appendString(QByteArrayView utf8, QByteArray& out);
};

} // namespace server

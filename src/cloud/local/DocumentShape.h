#pragma once

#include "cloud/Value.h"

namespace cloud::local {

// How much a document holds, apart from its bytes: what the work on it grows with (every
// field is a key to look up, compare and write; every level a step of recursion).
struct DocumentShape {
    // Fields of maps and elements of arrays, at every depth.
    qint64 fields = 0;
    // Maps and arrays inside each other, counting the document itself: {"a": 1} is 1 deep,
    // {"a": {"b": [1]}} 3.
    int depth = 0;

    static DocumentShape of(const ValueMap& document);
    // A value as one field of a document: its own shape one level down.
    static DocumentShape ofField(const Value& value);
};

} // namespace cloud::local

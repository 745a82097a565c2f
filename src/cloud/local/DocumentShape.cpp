/*
 * Measures how large and how deeply nested a document or a single field value is, by walking its
 * maps and arrays recursively.
 */
#include "cloud/local/DocumentShape.h"

#include <algorithm>

namespace cloud::local {

namespace {

void add(DocumentShape& shape, const Value& value, int level);

void addMap(DocumentShape& shape, const ValueMap& map, int level)
{
    shape.depth = std::max(shape.depth, level);
    shape.fields += map.size();
    for (const Value& item : map)
        add(shape, item, level + 1);
}

// A scalar adds nothing itself, as its container's size already counted it: {a: 1, b: [2, 3]}
// gives 4 fields, depth 2.
void add(DocumentShape& shape, const Value& value, int level)
{
    if (const ValueMap* map = value.map()) {
        addMap(shape, *map, level);
    } else if (const ValueList* list = value.array()) {
        shape.depth = std::max(shape.depth, level);
        shape.fields += list->size();
        for (const Value& item : *list)
            add(shape, item, level + 1);
    }
}

} // namespace

DocumentShape DocumentShape::of(const ValueMap& document)
{
    DocumentShape shape;
    addMap(shape, document, 1);
    return shape;
}

DocumentShape DocumentShape::ofField(const Value& value)
{
    // Starts with the field itself inside the document's top map, hence the value at level 2.
    DocumentShape shape { 1, 1 };
    add(shape, value, 2);
    return shape;
}

} // namespace cloud::local

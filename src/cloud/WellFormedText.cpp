/*
 * Walks a value recursively and throws at the first text or field name that is not valid UTF-16;
 * requireValue and requireFields call each other, so one call covers any nesting.
 */
#include "cloud/WellFormedText.h"

#include "cloud/CloudError.h"

#include <algorithm>

namespace cloud::WellFormedText {

void require(const QString& text, const QString& what)
{
    if (!text.isValidUtf16())
        throw CloudError::database(CloudError::invalidArgument,
            QStringLiteral("A %1 is not valid Unicode text (it holds an unpaired surrogate).").arg(what));
}

void requireValue(const Value& value)
{
    // A value that is neither text, map nor list passes, as does an empty map or list.
    if (const QString* text = value.string())
        require(*text, QStringLiteral("text"));
    else if (const ValueMap* map = value.map())
        requireFields(*map);
    else if (const ValueList* list = value.array())
        std::for_each(list->cbegin(), list->cend(), requireValue);
}

void requireFields(const ValueMap& fields)
{
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        require(it.key(), QStringLiteral("field name"));
        requireValue(it.value());
    }
}

} // namespace cloud::WellFormedText

#pragma once

#include "cloud/Value.h"

// Texts that reach a store must be valid UTF-16: an unpaired surrogate has no UTF-8 form, so a
// store would change it on the way in ("X\uD800" stored as "X?") or fail with its own error.
// Such a text is refused where it enters, as the client's mistake.
namespace cloud::WellFormedText {

// Throws CloudError invalidArgument (database domain) naming `what` ("document id", ...).
void require(const QString& text, const QString& what);
// Every text and field name of the value, at any depth.
void requireValue(const Value& value);
void requireFields(const ValueMap& fields);

} // namespace cloud::WellFormedText

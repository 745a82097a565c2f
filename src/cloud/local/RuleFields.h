#pragma once

#include "cloud/Value.h"

#include <QSet>
#include <QStringList>

#include <optional>

namespace cloud::local::RuleFields {

using Document = std::optional<ValueMap>;

// The text of a field; nullopt when the document or the field is missing or not a text.
std::optional<QString> text(const Document& document, const QString& key);
// The texts of an array field; empty when missing. Elements that are not texts are left out.
QStringList texts(const Document& document, const QString& key);
// Whether a timestamp field lies after `now`.
bool isAfter(const Document& document, const QString& key, const QDateTime& now);

// The keys whose value differs between the two states (added, removed or changed).
QSet<QString> changedKeys(const Document& before, const Document& after);
bool changesOnly(const Document& before, const Document& after, const QSet<QString>& allowed);
bool keepsKeys(const Document& before, const Document& after, const QSet<QString>& fixed);

// Team documents: the id lists of members and administrators.
bool isMember(const Document& team, const QString& uid);
bool isAdmin(const Document& team, const QString& uid);

} // namespace cloud::local::RuleFields

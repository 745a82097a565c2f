/*
 * Reads typed fields from documents that may be missing and compares two states of a document key
 * by key. For the readers, a missing document, a missing field and a value of the wrong type count
 * as absent rather than as errors. everyChange() walks the differences for changedKeys() and
 * changesOnly(), while keepsKeys() looks up its few keys directly.
 */
#include "cloud/local/RuleFields.h"

#include "cloud/DocumentFields.h"

namespace cloud::local::RuleFields {

namespace {

// The pointer leads into the document and holds only while that document lives unchanged.
const Value* field(const Document& document, const QString& key)
{
    if (!document)
        return nullptr;
    const auto it = document->constFind(key);
    return it == document->constEnd() ? nullptr : &it.value();
}

} // namespace

std::optional<QString> text(const Document& document, const QString& key)
{
    const Value* value = field(document, key);
    const QString* string = value ? value->string() : nullptr;
    return string ? std::optional<QString>(*string) : std::nullopt;
}

QStringList texts(const Document& document, const QString& key)
{
    const Value* value = field(document, key);
    const ValueList* list = value ? value->array() : nullptr;
    QStringList result;
    for (const Value& element : list ? *list : ValueList()) {
        if (const QString* string = element.string())
            result.append(*string);
    }
    return result;
}

bool isAfter(const Document& document, const QString& key, const QDateTime& now)
{
    const Value* value = field(document, key);
    const Timestamp* time = value ? value->timestamp() : nullptr;
    // The comparison is strict: a time equal to `now` is not after it, and neither is a missing
    // one.
    return time && time->time > now;
}

namespace {

// Treating a missing document as an empty one makes a creation or deletion differ in every field
// the other state has.
const ValueMap& fieldsOf(const Document& document)
{
    static const ValueMap empty;
    return document ? *document : empty;
}

// Calls `visit` with each key whose value differs between the two states, in key order, in one
// pass over both maps together (both are ordered by key); stops at the first `false`.
template <typename Visit> bool everyChange(const Document& before, const Document& after, Visit visit)
{
    const ValueMap& from = fieldsOf(before);
    const ValueMap& to = fieldsOf(after);
    if (from.isSharedWith(to))
        return true;
    // From {a: 1, c: 2} to {b: 3, c: 4}, `a` is visited as removed, `b` as added and `c` as
    // changed. The smaller key goes first because the other map can no longer hold it.
    auto a = from.cbegin();
    auto b = to.cbegin();
    while (a != from.cend() && b != to.cend()) {
        if (a.key() < b.key()) {
            if (!visit(a.key()))
                return false;
            ++a;
        } else if (b.key() < a.key()) {
            if (!visit(b.key()))
                return false;
            ++b;
        } else {
            if (a.value() != b.value() && !visit(a.key()))
                return false;
            ++a;
            ++b;
        }
    }
    for (; a != from.cend(); ++a) {
        if (!visit(a.key()))
            return false;
    }
    for (; b != to.cend(); ++b) {
        if (!visit(b.key()))
            return false;
    }
    return true;
}

} // namespace

QSet<QString> changedKeys(const Document& before, const Document& after)
{
    QSet<QString> changed;
    everyChange(before, after, [&](const QString& key) {
        changed.insert(key);
        return true;
    });
    return changed;
}

bool changesOnly(const Document& before, const Document& after, const QSet<QString>& allowed)
{
    // Two equal states pass; the first changed key outside `allowed` ends the walk.
    return everyChange(before, after, [&](const QString& key) { return allowed.contains(key); });
}

bool keepsKeys(const Document& before, const Document& after, const QSet<QString>& fixed)
{
    // Only the fixed keys are looked at: the rest of a large document costs nothing here.
    const ValueMap& from = fieldsOf(before);
    const ValueMap& to = fieldsOf(after);
    for (const QString& key : fixed) {
        const auto was = from.constFind(key);
        const auto is = to.constFind(key);
        const bool had = was != from.cend();
        // A key absent from both states counts as kept; one added or removed does not.
        if (had != (is != to.cend()) || (had && was.value() != is.value()))
            return false;
    }
    return true;
}

bool isMember(const Document& team, const QString& uid)
{
    // With nobody signed in the uid is empty, which must not match even if the list holds an empty
    // text.
    return !uid.isEmpty() && texts(team, DocumentFields::Team::memberIds).contains(uid);
}

bool isAdmin(const Document& team, const QString& uid)
{
    return !uid.isEmpty() && texts(team, DocumentFields::Team::adminIds).contains(uid);
}

} // namespace cloud::local::RuleFields

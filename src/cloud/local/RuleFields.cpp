#include "cloud/local/RuleFields.h"

#include "cloud/DocumentFields.h"

namespace cloud::local::RuleFields {

namespace {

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
    return time && time->time > now;
}

QSet<QString> changedKeys(const Document& before, const Document& after)
{
    const ValueMap empty;
    const ValueMap& from = before ? *before : empty;
    const ValueMap& to = after ? *after : empty;
    QSet<QString> changed;
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        if (!to.contains(it.key()) || to.value(it.key()) != it.value())
            changed.insert(it.key());
    }
    for (auto it = to.cbegin(); it != to.cend(); ++it) {
        if (!from.contains(it.key()))
            changed.insert(it.key());
    }
    return changed;
}

bool changesOnly(const Document& before, const Document& after, const QSet<QString>& allowed)
{
    return allowed.contains(changedKeys(before, after));
}

bool keepsKeys(const Document& before, const Document& after, const QSet<QString>& fixed)
{
    return !changedKeys(before, after).intersects(fixed);
}

bool isMember(const Document& team, const QString& uid)
{
    return !uid.isEmpty() && texts(team, DocumentFields::Team::memberIds).contains(uid);
}

bool isAdmin(const Document& team, const QString& uid)
{
    return !uid.isEmpty() && texts(team, DocumentFields::Team::adminIds).contains(uid);
}

} // namespace cloud::local::RuleFields

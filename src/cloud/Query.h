#pragma once

#include "cloud/Value.h"

namespace cloud {

struct QueryFilter {
    QString field;
    QString value;
    bool operator==(const QueryFilter& other) const = default;
};

// An equality query on one collection: every filter compares a top-level string field with an
// exact text (case and spaces count). No ordering and no limit: every match is returned.
class Query {
public:
    explicit Query(QString collection)
        : m_collection(std::move(collection))
    {
    }

    Query whereEqualTo(QString field, QString value) const
    {
        Query copy = *this;
        copy.m_filters.append({ std::move(field), std::move(value) });
        return copy;
    }

    const QString& collection() const { return m_collection; }
    const QList<QueryFilter>& filters() const { return m_filters; }

    bool matches(const ValueMap& data) const
    {
        for (const QueryFilter& filter : m_filters) {
            const auto it = data.constFind(filter.field);
            const QString* text = it == data.constEnd() ? nullptr : it->string();
            if (!text || *text != filter.value)
                return false;
        }
        return true;
    }

    bool operator==(const Query& other) const = default;

private:
    QString m_collection;
    QList<QueryFilter> m_filters;
};

} // namespace cloud

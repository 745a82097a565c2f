#pragma once

#include "cloud/Value.h"
#include "common/RawEnum.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

// Builds the document of a whole record. Dates become timestamps, lists of texts arrays of
// strings, enums their raw values; an absent optional leaves its key out (never a null).
class DocumentWriter final {
public:
    void set(const QString& key, const QString& text) { m_document.insert(key, cloud::Value(text)); }
    void set(const QString& key, qint64 number) { m_document.insert(key, cloud::Value(number)); }
    void set(const QString& key, const QDateTime& date) { m_document.insert(key, cloud::Value(date)); }
    void set(const QString& key, const QStringList& texts) { m_document.insert(key, toValue(texts)); }

    template <typename E> void setRaw(const QString& key, E value) { set(key, toRaw(value)); }

    template <typename T> void setIfPresent(const QString& key, const std::optional<T>& value)
    {
        if (value)
            set(key, *value);
    }

    template <typename E> void setRawIfPresent(const QString& key, const std::optional<E>& value)
    {
        if (value)
            setRaw(key, *value);
    }

    const cloud::ValueMap& document() const { return m_document; }

    static cloud::Value toValue(const QStringList& texts)
    {
        cloud::ValueList list;
        list.reserve(texts.size());
        for (const QString& text : texts)
            list.append(cloud::Value(text));
        return cloud::Value(list);
    }

private:
    cloud::ValueMap m_document;
};

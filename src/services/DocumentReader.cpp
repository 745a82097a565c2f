/*
 * Reads typed fields out of a document map and remembers the first thing that did not fit. The
 * public readers all go through value(), which checks presence and kind, and hand back a plain
 * default when it yields null. A caller can therefore read every field in a row without checking
 * each one, then ask ok() or finish() once, since a default alone does not tell a failed read from
 * real data.
 */
#include "services/DocumentReader.h"

using Kind = cloud::Value::Kind;

// Keeps a reference, not a copy, so the map must outlive the reader.
DocumentReader::DocumentReader(const cloud::ValueMap& document)
    : m_document(document)
{
}

void DocumentReader::fail(RecordDecodeError error)
{
    if (!m_error)
        m_error = std::move(error);
}

// The result points into the document's own map. Null means either an absent optional key or a
// failure; only m_error tells the two apart.
const cloud::Value* DocumentReader::value(const QString& key, Kind expected, bool optional)
{
    if (m_error)
        return nullptr;
    const auto found = m_document.constFind(key);
    const bool absent = found == m_document.constEnd();
    if (absent || found->isNull()) {
        if (!optional) {
            RecordDecodeError error;
            error.reason = absent ? RecordDecodeError::Reason::missingKey : RecordDecodeError::Reason::nullValue;
            error.key = key;
            error.expected = expected;
            fail(error);
        }
        return nullptr;
    }
    if (found->kind() != expected) {
        RecordDecodeError error;
        error.reason = RecordDecodeError::Reason::wrongKind;
        error.key = key;
        error.expected = expected;
        error.found = found->kind();
        fail(error);
        return nullptr;
    }
    return &*found;
}

const QString* DocumentReader::stringValue(const QString& key, bool optional)
{
    const cloud::Value* v = value(key, Kind::string, optional);
    return v ? v->string() : nullptr;
}

QString DocumentReader::string(const QString& key)
{
    const QString* text = stringValue(key, false);
    return text ? *text : QString();
}

std::optional<QString> DocumentReader::optionalString(const QString& key)
{
    const QString* text = stringValue(key, true);
    return text ? std::optional<QString>(*text) : std::nullopt;
}

qint64 DocumentReader::integer(const QString& key)
{
    const cloud::Value* v = value(key, Kind::integer, false);
    // The kind was checked in value(), so the typed pointer can be dereferenced.
    return v ? *v->integer() : 0;
}

QDateTime DocumentReader::date(const QString& key)
{
    const cloud::Value* v = value(key, Kind::timestamp, false);
    return v ? v->timestamp()->time : QDateTime();
}

std::optional<QStringList> DocumentReader::readStringList(const QString& key, bool optional)
{
    const cloud::Value* v = value(key, Kind::array, optional);
    if (!v)
        return std::nullopt;
    QStringList list;
    const cloud::ValueList& items = *v->array();
    list.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString* text = items[i].string();
        if (!text) {
            // A list of texts with a hole or a number in it is not a list of texts.
            RecordDecodeError error;
            error.reason
                = items[i].isNull() ? RecordDecodeError::Reason::nullValue : RecordDecodeError::Reason::wrongKind;
            // Names the item as well as the key: a number in third place under "memberIds" is
            // reported as "memberIds[2]".
            error.key = QStringLiteral("%1[%2]").arg(key).arg(i);
            error.expected = Kind::string;
            error.found = items[i].kind();
            fail(error);
            return std::nullopt;
        }
        list.append(*text);
    }
    return list;
}

QStringList DocumentReader::stringList(const QString& key)
{
    return readStringList(key, false).value_or(QStringList());
}

std::optional<QStringList> DocumentReader::optionalStringList(const QString& key)
{
    // A stored empty array gives an empty list, while a missing or null key gives nothing.
    return readStringList(key, true);
}

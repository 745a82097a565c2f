#pragma once

#include "cloud/Value.h"
#include "common/RawEnum.h"
#include "services/RecordDecodeError.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

// Strict reading of a stored document into record fields, as the record coder of the
// database does it: a required key that is missing, null or of another kind, an optional
// key of another kind, or an enum string that is not exactly a raw value spoils the whole
// document. Only the first failure is kept; after it every read returns an empty value.
// Numbers are never converted: an integer field accepts only the integer kind (a double
// with an integral value is a wrong kind), because the database keeps kinds exactly.
class DocumentReader final {
public:
    explicit DocumentReader(const cloud::ValueMap& document);

    QString string(const QString& key);
    qint64 integer(const QString& key);
    QDateTime date(const QString& key);
    QStringList stringList(const QString& key);

    // Missing and null read as absent.
    std::optional<QString> optionalString(const QString& key);
    std::optional<QStringList> optionalStringList(const QString& key);

    template <typename E> E rawEnum(const QString& key)
    {
        const QString* text = stringValue(key, false);
        return text ? enumFrom<E>(key, *text).value_or(E {}) : E {};
    }

    template <typename E> std::optional<E> optionalRawEnum(const QString& key)
    {
        const QString* text = stringValue(key, true);
        return text ? enumFrom<E>(key, *text) : std::nullopt;
    }

    bool ok() const { return !m_error.has_value(); }
    const std::optional<RecordDecodeError>& error() const { return m_error; }

    // The record when every read succeeded; otherwise nothing, and the failure in *error.
    template <typename Record> std::optional<Record> finish(Record record, RecordDecodeError* error) const
    {
        if (m_error) {
            if (error)
                *error = *m_error;
            return std::nullopt;
        }
        return record;
    }

private:
    const cloud::Value* value(const QString& key, cloud::Value::Kind expected, bool optional);
    const QString* stringValue(const QString& key, bool optional);
    std::optional<QStringList> readStringList(const QString& key, bool optional);
    void fail(RecordDecodeError error);

    template <typename E> std::optional<E> enumFrom(const QString& key, const QString& text)
    {
        const std::optional<E> parsed = fromRaw<E>(text);
        if (!parsed) {
            RecordDecodeError error;
            error.reason = RecordDecodeError::Reason::unknownRawValue;
            error.key = key;
            error.expected = cloud::Value::Kind::string;
            error.found = cloud::Value::Kind::string;
            error.rawValue = text;
            fail(error);
        }
        return parsed;
    }

    const cloud::ValueMap& m_document;
    std::optional<RecordDecodeError> m_error;
};

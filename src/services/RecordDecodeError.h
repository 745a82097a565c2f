#pragma once

#include "cloud/Value.h"

#include <QString>

// Why a stored document could not be read as a record. The first offending key wins;
// the description is what the reading services put into their log lines.
struct RecordDecodeError {
    enum class Reason { missingKey, nullValue, wrongKind, unknownRawValue };

    Reason reason = Reason::missingKey;
    QString key;
    cloud::Value::Kind expected = cloud::Value::Kind::null;
    cloud::Value::Kind found = cloud::Value::Kind::null;
    QString rawValue; // the unknown enum string, for unknownRawValue only

    QString description() const;
    bool operator==(const RecordDecodeError&) const = default;
};

QString kindName(cloud::Value::Kind kind);

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The rules of the names list of the general tab. Names are compared whole and
// case-sensitively; canonically equivalent forms (NFC and NFD of one name) count as equal.
namespace GeneralNameList {

bool sameName(const QString& a, const QString& b);

// The list with `typed` appended after trimming its spaces and tabs at both ends, or nothing
// when the trimmed text is empty or already listed.
std::optional<QStringList> adding(const QStringList& names, const QString& typed);

// The list without every entry equal to `name`, in the same order.
QStringList removing(const QStringList& names, const QString& name);

} // namespace GeneralNameList

#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// Enums that are stored or sent by a string raw value. Each such enum specializes
// RawValues<E> with a `table` listing its cases in their canonical order.
template <typename E> struct RawValues;

template <typename E> QString toRaw(E value)
{
    for (const auto& [item, raw] : RawValues<E>::table) {
        if (item == value)
            return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    }
    return {};
}

// Exact, case-sensitive match of a raw value; anything else gives no value.
template <typename E> std::optional<E> fromRaw(const QString& raw)
{
    const QByteArray utf8 = raw.toUtf8();
    const std::string_view wanted(utf8.constData(), static_cast<size_t>(utf8.size()));
    for (const auto& [item, value] : RawValues<E>::table) {
        if (value == wanted)
            return item;
    }
    return std::nullopt;
}

template <typename E> QList<E> allCases()
{
    QList<E> cases;
    cases.reserve(static_cast<qsizetype>(RawValues<E>::table.size()));
    for (const auto& entry : RawValues<E>::table)
        cases.append(entry.first);
    return cases;
}

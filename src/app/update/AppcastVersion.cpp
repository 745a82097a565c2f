#include "app/update/AppcastVersion.h"

#include <QList>

#include <algorithm>

namespace {

bool isAsciiDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

std::optional<AppcastVersion> AppcastVersion::parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;

    std::vector<quint64> components;
    for (QStringView part : QStringView(trimmed).split(u'.')) {
        if (!isAsciiDigits(part))
            return std::nullopt;
        bool ok = false;
        const quint64 value = part.toULongLong(&ok);
        if (!ok) // more digits than 64 bits hold
            return std::nullopt;
        components.push_back(value);
    }
    while (!components.empty() && components.back() == 0)
        components.pop_back();
    return AppcastVersion(std::move(components));
}

std::optional<int> AppcastVersion::compare(const QString& a, const QString& b)
{
    const auto left = parse(a);
    const auto right = parse(b);
    if (!left || !right)
        return std::nullopt;
    const std::strong_ordering order = *left <=> *right;
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::strong_ordering AppcastVersion::operator<=>(const AppcastVersion& other) const
{
    // Lexicographic over the components; a shorter list is padded with zeros, and since trailing
    // zeros are gone, the shorter list is the older release when all shared components match.
    return std::lexicographical_compare_three_way(
        m_components.begin(), m_components.end(), other.m_components.begin(), other.m_components.end());
}

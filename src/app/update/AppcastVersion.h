#pragma once

#include <QString>

#include <compare>
#include <optional>
#include <vector>

// A release number of dotted decimal components ("1.10.0"). Components compare as numbers, and
// missing components count as zero, so "1.0" and "1.0.0" are the same release.
class AppcastVersion final {
public:
    // nullopt for anything that is not one or more dot-separated runs of ASCII digits
    // (surrounding white space is allowed; "1.2-beta", "1..2", "" and "v1.2" are not).
    static std::optional<AppcastVersion> parse(const QString& text);

    // <0, 0, >0 as `a` is older than, the same as or newer than `b`; nullopt when either is no version.
    static std::optional<int> compare(const QString& a, const QString& b);

    std::strong_ordering operator<=>(const AppcastVersion& other) const;
    bool operator==(const AppcastVersion& other) const { return (*this <=> other) == 0; }

private:
    explicit AppcastVersion(std::vector<quint64> components)
        : m_components(std::move(components))
    {
    }

    // Trailing zero components are dropped when parsing, which makes equal releases compare equal.
    std::vector<quint64> m_components;
};

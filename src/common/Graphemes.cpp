#include "common/Graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace {

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// The code point that ends just before `end`, and where it starts.
char32_t codePointBefore(const QString& text, qsizetype end, qsizetype* start)
{
    if (end >= 2 && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate()) {
        *start = end - 2;
        return QChar::surrogateToUcs4(text.at(end - 2), text.at(end - 1));
    }
    *start = end - 1;
    return text.at(end - 1).unicode();
}

char32_t codePointAt(const QString& text, qsizetype at)
{
    if (at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    return text.at(at).unicode();
}

// Inside a run of regional indicators, whether a cluster boundary lies at `position` (which
// has an indicator after it): flags pair indicators from the left, so after an even number.
std::optional<bool> flagBoundaryAt(const QString& text, qsizetype position)
{
    if (position <= 0 || position >= text.size() || !isRegionalIndicator(codePointAt(text, position)))
        return std::nullopt;
    int indicatorsBefore = 0;
    qsizetype cursor = position;
    while (cursor > 0) {
        qsizetype start = 0;
        if (!isRegionalIndicator(codePointBefore(text, cursor, &start)))
            break;
        ++indicatorsBefore;
        cursor = start;
    }
    if (indicatorsBefore == 0)
        return std::nullopt;
    return indicatorsBefore % 2 == 0;
}

} // namespace

namespace Graphemes {

QList<qsizetype> boundaries(const QString& text)
{
    QList<qsizetype> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype boundary = finder.toNextBoundary(); boundary != -1; boundary = finder.toNextBoundary()) {
        if (boundary > 0)
            result.append(boundary);
    }
    // WORKAROUND: Qt 6.4 pairs the indicators of flags wrongly after an emoji ("👍🇯🇵" gives
    // three clusters), so the boundaries between indicators are decided here.
    for (qsizetype position = 1; position < text.size(); ++position) {
        const std::optional<bool> isBoundary = flagBoundaryAt(text, position);
        if (!isBoundary)
            continue;
        const auto at = std::lower_bound(result.begin(), result.end(), position);
        const bool present = at != result.end() && *at == position;
        if (*isBoundary && !present)
            result.insert(at, position);
        else if (!*isBoundary && present)
            result.erase(at);
    }
    return result;
}

int count(const QString& text)
{
    return static_cast<int>(boundaries(text).size());
}

QString first(const QString& text, int n)
{
    if (n <= 0)
        return {};
    const QList<qsizetype> ends = boundaries(text);
    if (ends.size() <= n)
        return text;
    return text.left(ends.at(n - 1));
}

} // namespace Graphemes

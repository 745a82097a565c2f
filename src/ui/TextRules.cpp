#include "ui/TextRules.h"

#include "common/Graphemes.h"
#include "common/TextTrim.h"

namespace {

bool isWhitespaceOrNewline(QChar c)
{
    // QChar::isSpace covers the Z categories and U+0009..U+000D, U+0085.
    return c.isSpace();
}

template <typename Pred> QString trimWith(const QString& text, Pred pred)
{
    // Every character these predicates accept lies in the Basic Multilingual Plane, so a
    // surrogate half never matches and pairs are never split.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && pred(text.at(begin)))
        ++begin;
    while (end > begin && pred(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

namespace TextRules {

int graphemeCount(const QString& text)
{
    return Graphemes::count(text);
}

QString trimSpacesAndTabs(const QString& text)
{
    return TextTrim::spacesAndTabs(text);
}

QString trimWhitespaceAndNewlines(const QString& text)
{
    return trimWith(text, isWhitespaceOrNewline);
}

bool isBlank(const QString& text)
{
    return trimWhitespaceAndNewlines(text).isEmpty();
}

} // namespace TextRules

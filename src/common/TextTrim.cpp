#include "common/TextTrim.h"

namespace TextTrim {

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString spacesAndTabs(const QString& text)
{
    // Every space separator lies in the Basic Multilingual Plane, so a surrogate half never
    // matches and pairs are never split.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace TextTrim

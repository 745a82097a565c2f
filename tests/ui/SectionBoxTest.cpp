#include "ui/SectionBox.h"

#include <QFrame>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The lines the box shows between its rows, top to bottom.
int shownLines(const SectionBox& box)
{
    int count = 0;
    for (const QFrame* line : box.findChildren<QFrame*>()) {
        if (line->frameShape() == QFrame::HLine && !line->isHidden())
            ++count;
    }
    return count;
}

// A line stands only between two shown rows: an empty list hidden in its row (the names of the
// general tab) leaves no stray line behind.
TEST(SectionBox, LinesFollowTheRowsThatAreShown)
{
    struct Case {
        const char* name;
        QList<bool> shown;
        int lines;
    };
    const QList<Case> cases {
        { "all shown", { true, true, true }, 2 },
        { "first hidden", { false, true, true }, 1 },
        { "middle hidden", { true, false, true }, 1 },
        { "last hidden", { true, true, false }, 1 },
        { "only one shown", { false, true, false }, 0 },
        { "none shown", { false, false, false }, 0 },
    };
    for (const Case& c : cases) {
        SectionBox box;
        QList<QLabel*> rows;
        for (int i = 0; i < c.shown.size(); ++i) {
            rows.append(new QLabel(QStringLiteral("row %1").arg(i)));
            box.addRow(rows.last());
        }
        box.show();
        for (int i = 0; i < rows.size(); ++i)
            rows[i]->setVisible(c.shown[i]);
        EXPECT_EQ(shownLines(box), c.lines) << c.name;
        // And back: every row shown again brings every line back.
        for (QLabel* row : rows)
            row->show();
        EXPECT_EQ(shownLines(box), rows.size() - 1) << c.name;
    }
}

TEST(SectionBox, ARowHiddenBeforeItIsAddedStaysHiddenWithoutALine)
{
    SectionBox box;
    box.addRow(new QLabel(QStringLiteral("shown")));
    auto* hidden = new QLabel(QStringLiteral("hidden"));
    hidden->hide();
    box.addRow(hidden);
    box.show();
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_EQ(shownLines(box), 0);
}

} // namespace

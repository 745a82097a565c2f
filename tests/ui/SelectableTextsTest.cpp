#include "ui/SelectableTexts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

bool selectable(const QLabel* label)
{
    return label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
}

// Every text of a view can be selected: the labels it was built with, rows added later (built
// whole before they are put in, or label by label), and links keep opening.
TEST(SelectableTexts, EveryLabelUnderTheRootAlsoLaterOnes)
{
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* early = new QLabel(QStringLiteral("early"), &root);
    auto* link = new QLabel(QStringLiteral("<a href=\"https://example.com\">link</a>"), &root);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    layout->addWidget(early);
    layout->addWidget(link);
    SelectableTexts::enable(&root);
    root.show();

    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    auto* inRow = new QLabel(QStringLiteral("built whole"));
    rowLayout->addWidget(inRow);
    layout->addWidget(row);
    auto* single = new QLabel(QStringLiteral("one by one"), &root);
    layout->addWidget(single);
    row->show();
    single->show();

    for (const QLabel* label : { early, link, inRow, single })
        EXPECT_TRUE(selectable(label)) << label->text().toStdString();
    EXPECT_TRUE(link->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse));
}

TEST(SelectableTexts, LabelsInsideButtonsKeepTheirClicks)
{
    QWidget root;
    auto* button = new QPushButton(&root);
    auto* caption = new QLabel(QStringLiteral("caption"), button);
    SelectableTexts::enable(&root);
    root.show();
    EXPECT_FALSE(selectable(caption));
}

} // namespace

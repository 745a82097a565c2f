/*
 * Builds each screen as a vertical column whose rows sit in the middle. A screen function gets its
 * column from centredColumn with a stretch already at the top, adds its rows and closes with a
 * second stretch; the two equal stretches share the spare height.
 */
#include "screens/team/TeamStatusScreens.h"

#include "screens/team/TeamStyle.h"
#include "ui/IconProvider.h"
#include "ui/Spinner.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace TeamStatusScreens {

namespace {

// Returns the screen and passes its column back through `layout`, with the upper stretch alone in
// place. The caller must add the lower one after its last row, or the rows sink to the bottom
// edge. The screen owns the layout.
QWidget* centredColumn(QWidget* parent, int spacing, QVBoxLayout*& layout)
{
    auto* screen = new QWidget(parent);
    screen->setMinimumHeight(200);
    layout = new QVBoxLayout(screen);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    return screen;
}

QLabel* centredLabel(const QString& text, UiStyle::TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    UiStyle::setFont(label, style);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

QWidget* loading(QWidget* parent)
{
    QVBoxLayout* layout = nullptr;
    QWidget* screen = centredColumn(parent, 8, layout);
    screen->setObjectName(QStringLiteral("teamLoadingScreen"));
    layout->addWidget(new Spinner(20, screen), 0, Qt::AlignHCenter);
    QLabel* text = centredLabel(trKey("読み込み中..."), UiStyle::TextStyle::body, screen);
    UiStyle::setForeground(text, UiStyle::secondary(screen));
    layout->addWidget(text);
    layout->addStretch(1);
    return screen;
}

QWidget* loginRequired(QWidget* parent)
{
    // Has to run before symbolLabel below asks the icon provider for a symbol.
    TeamStyle::ensureIcons();
    QVBoxLayout* layout = nullptr;
    QWidget* screen = centredColumn(parent, 12, layout);
    screen->setObjectName(QStringLiteral("teamLoginRequiredScreen"));
    layout->addWidget(IconProvider::symbolLabel(QStringLiteral("person.crop.circle.badge.questionmark"), 48,
                          UiStyle::secondary(screen), screen),
        0, Qt::AlignHCenter);
    layout->addWidget(centredLabel(trKey("ログインが必要です"), UiStyle::TextStyle::headline, screen));
    QLabel* caption
        = centredLabel(trKey("チーム機能を使用するにはログインしてください"), UiStyle::TextStyle::caption, screen);
    UiStyle::setForeground(caption, UiStyle::secondary(screen));
    layout->addWidget(caption);
    layout->addStretch(1);
    return screen;
}

} // namespace TeamStatusScreens

/*
 * Builds a fixed notice, a symbol above a centred text in a group box; wording and colours are
 * taken once, in the constructor.
 */
#include "screens/team/NoTeamView.h"

#include "screens/team/TeamGroupBox.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QLabel>
#include <QVBoxLayout>

NoTeamView::NoTeamView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);
    box->rows()->setContentsMargins(16, 16, 16, 16);
    box->rows()->addWidget(
        IconProvider::symbolLabel(QStringLiteral("person.3"), 36, UiStyle::secondary(this), box), 0, Qt::AlignHCenter);
    auto* text = new QLabel(trKey("チームに所属していません。新しいチームを作成するか、招待を待ってください。"), box);
    // Lets the label be found by name, through findChild() or a style sheet selector.
    text->setObjectName(QStringLiteral("noTeamNotice"));
    UiStyle::setFont(text, UiStyle::TextStyle::caption);
    UiStyle::setForeground(text, UiStyle::secondary(this));
    text->setAlignment(Qt::AlignCenter);
    // Without wrapping, the whole sentence on one line would set the box's minimum width.
    text->setWordWrap(true);
    box->rows()->addWidget(text);
    layout->addWidget(box);
}

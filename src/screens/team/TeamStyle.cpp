/*
 * Sets the looks that the team screens share: button style sheets, the row of a destructive
 * action, and the error caption. The functions work on the widgets passed in or hand back new ones
 * that belong to the given parent, so the one state kept here is the flag that the icons are
 * registered.
 */
#include "screens/team/TeamStyle.h"

#include "common/QuiblyError.h"
#include "screens/team/BusyButton.h"
#include "screens/team/TeamGroupBox.h"
#include "services/ServiceErrorText.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <mutex>

// Stays outside the namespace because Q_INIT_RESOURCE declares a function of the global scope;
// used inside TeamStyle it would refer to a name that does not exist and fail to link.
static void initTeamIcons()
{
    Q_INIT_RESOURCE(team_icons);
}

namespace TeamStyle {

void ensureIcons()
{
    // Every screen may call this as often as it likes: the flag lets the first call register the
    // resource and turns later ones into no-ops, also across threads.
    static std::once_flag once;
    std::call_once(once, initTeamIcons);
}

void makeProminent(QPushButton* button, bool small)
{
    const int padding = small ? 2 : 4;
    button->setStyleSheet(QStringLiteral("QPushButton { background: #007AFF; color: white; border: none;"
                                         " border-radius: 5px; padding: %1px 10px; }"
                                         "QPushButton:pressed { background: #0062CC; }"
                                         "QPushButton:disabled { background: rgba(0, 122, 255, 90); }")
                              .arg(padding));
    UiStyle::setFont(button, small ? UiStyle::TextStyle::subheadline : UiStyle::TextStyle::body);
    button->setCursor(Qt::PointingHandCursor);
}

void makeBordered(QPushButton* button, bool small, bool destructive)
{
    const int padding = small ? 2 : 4;
    const QString color = destructive ? QStringLiteral("#FF3B30") : QStringLiteral("palette(button-text)");
    // arg() fills the lowest-numbered marker first, so the padding goes to %1 and the colour to
    // %2, although %2 comes first in the text. Swapping the two calls would swap the values.
    button->setStyleSheet(QStringLiteral("QPushButton { background: palette(button); color: %2;"
                                         " border: 1px solid palette(mid); border-radius: 5px; padding: %1px 10px; }"
                                         "QPushButton:pressed { background: palette(midlight); }"
                                         "QPushButton:disabled { color: palette(mid); }")
                              .arg(padding)
                              .arg(color));
    UiStyle::setFont(button, small ? UiStyle::TextStyle::subheadline : UiStyle::TextStyle::body);
    button->setCursor(Qt::PointingHandCursor);
}

BusyButton* addActionRow(TeamGroupBox* box, const QString& symbol, const QColor& symbolColor, QLabel* title,
    const QString& buttonText, const QColor& buttonColor)
{
    auto* row = new QHBoxLayout();
    row->addWidget(IconProvider::symbolLabel(symbol, 16, symbolColor, box));
    row->addWidget(title);
    // The stretch takes the spare width, which keeps symbol and title at the left and pushes the
    // button to the right edge.
    row->addStretch(1);
    auto* button = new BusyButton(buttonText, buttonColor, box);
    makeBordered(button, false, true);
    row->addWidget(button);
    box->rows()->addLayout(row);
    return button;
}

QLabel* errorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    UiStyle::setFont(label, UiStyle::TextStyle::caption);
    UiStyle::setForeground(label, UiStyle::red());
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An explicit hide() keeps the label out of sight when its parent is shown; setError brings it
    // up once there is a text.
    label->hide();
    return label;
}

void setError(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QString describe(const std::exception_ptr& error)
{
    return ServiceErrorText::shown(error);
}

} // namespace TeamStyle

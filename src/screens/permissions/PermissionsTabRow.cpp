/*
 * Lays out one permission row and switches its right end between a granted mark and a grant
 * button. Both widgets are built once and stay in the layout; setGranted() shows one and hides the
 * other, and a hidden widget takes up no room. The row does not change state by itself: a click on
 * the button has no effect until the owner connects it, and the owner reports the outcome through
 * setGranted().
 */
#include "screens/permissions/PermissionsTabRow.h"

#include "common/LocalizationService.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PermissionsTabRow::PermissionsTabRow(
    const QString& icon, const QColor& iconColor, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent)
    , m_grantedLabel(new QWidget(this))
    , m_grantButton(new QPushButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);

    auto* iconLabel = new QLabel(this);
    // An 18 px icon centred in 24 px leaves 3 px on each side, and the fixed width makes the
    // titles line up from row to row.
    iconLabel->setFixedWidth(24);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setPixmap(IconProvider::pixmap(icon, 18, iconColor, devicePixelRatioF()));
    layout->addWidget(iconLabel);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* titleLabel = new QLabel(title, this);
    UiStyle::setFont(titleLabel, UiStyle::TextStyle::headline);
    auto* descriptionLabel = new QLabel(description, this);
    UiStyle::setFont(descriptionLabel, UiStyle::TextStyle::caption);
    UiStyle::setForeground(descriptionLabel, UiStyle::secondary(this));
    descriptionLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addWidget(descriptionLabel);
    // The text column takes the spare width, which pushes the state widgets to the right edge.
    layout->addLayout(column, 1);

    auto* grantedLayout = new QHBoxLayout(m_grantedLabel);
    grantedLayout->setContentsMargins(0, 0, 0, 0);
    grantedLayout->setSpacing(4);
    auto* check = new QLabel(m_grantedLabel);
    check->setPixmap(
        IconProvider::pixmap(QStringLiteral("checkmark.circle.fill"), 12, UiStyle::green(), devicePixelRatioF()));
    auto* grantedText = new QLabel(trKey("許可済み"), m_grantedLabel);
    UiStyle::setFont(grantedText, UiStyle::TextStyle::caption);
    UiStyle::setForeground(grantedText, UiStyle::green());
    grantedLayout->addWidget(check);
    grantedLayout->addWidget(grantedText);
    m_grantedLabel->setObjectName(QStringLiteral("grantedLabel"));
    layout->addWidget(m_grantedLabel);

    m_grantButton->setObjectName(QStringLiteral("grantButton"));
    m_grantButton->setText(trKey("許可する"));
    m_grantButton->setCursor(Qt::PointingHandCursor);
    m_grantButton->setStyleSheet(QStringLiteral("QPushButton { background: #007AFF; color: white; border: none; "
                                                "border-radius: 5px; padding: 3px 10px; font-size: 11px; }"));
    layout->addWidget(m_grantButton);

    // m_granted is already false, but the call is still needed: it hides the granted mark, which
    // would otherwise appear next to the button.
    setGranted(false);
}

void PermissionsTabRow::setGranted(bool granted)
{
    m_granted = granted;
    m_grantedLabel->setVisible(granted);
    m_grantButton->setVisible(!granted);
}

/*
 * Shows one permission with its icon, texts and state, and forwards a click on the button to a
 * callback. The row does not find out whether the permission is granted: its owner reports that
 * through setGranted(), which switches between check mark and button and recolours the icon.
 */
#include "screens/permissions/PermissionRequestRow.h"

#include "ui/IconProvider.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int iconSize = 22;

QPixmap symbol(const QString& name, int size, const QColor& color, const QWidget* widget)
{
    // "accessibility" has no bundled drawing: the desktop theme usually has one (tinted like
    // every status icon), else a raised hand stands in.
    const QPixmap drawn = IconProvider::pixmap(name, size, color, widget->devicePixelRatioF());
    // A null pixmap means the name could not be drawn, and only then is the substitute used.
    if (!drawn.isNull())
        return drawn;
    return IconProvider::pixmap(QStringLiteral("hand.raised.fill"), size, color, widget->devicePixelRatioF());
}

} // namespace

PermissionRequestRow::PermissionRequestRow(
    QString icon, const QString& title, const QString& description, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_iconLabel(new QLabel(this))
    , m_checkMark(new QLabel(this))
    , m_grantButton(new QPushButton(trKey("許可する"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_iconLabel->setFixedWidth(32);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_iconLabel);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, this);
    UiStyle::setFont(titleLabel, UiStyle::TextStyle::body, QFont::Medium);
    auto* descriptionLabel = new QLabel(description, this);
    UiStyle::setFont(descriptionLabel, UiStyle::TextStyle::caption);
    UiStyle::setForeground(descriptionLabel, UiStyle::secondary(this));
    descriptionLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    texts->addWidget(descriptionLabel);
    layout->addLayout(texts, 1);

    m_checkMark->setPixmap(
        IconProvider::pixmap(QStringLiteral("checkmark.circle.fill"), 18, UiStyle::green(), devicePixelRatioF()));
    m_checkMark->setObjectName(QStringLiteral("grantedMark"));
    layout->addWidget(m_checkMark);

    m_grantButton->setObjectName(QStringLiteral("grantButton"));
    QFont small = m_grantButton->font();
    small.setPixelSize(11);
    m_grantButton->setFont(small);
    // The callback moves into the connection, so it lives as long as the button's link to this
    // row. An empty std::function throws when called, hence the test; the click then does nothing.
    connect(m_grantButton, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    layout->addWidget(m_grantButton);

    // Brings the widgets in line with the initial state. Without this call the check mark and the
    // button would both show, and the icon label would be empty.
    setGranted(false);
}

// Exactly one of the check mark and the button is visible afterwards. Calling it again with the
// same value changes nothing on screen.
void PermissionRequestRow::setGranted(bool granted)
{
    m_granted = granted;
    m_checkMark->setVisible(granted);
    m_grantButton->setVisible(!granted);
    updateIcon();
}

void PermissionRequestRow::updateIcon()
{
    // The colour is part of the pixmap, so a change of state needs a new one: green when granted,
    // orange until then.
    const QColor color = m_granted ? UiStyle::green() : UiStyle::orange();
    m_iconLabel->setPixmap(symbol(m_icon, iconSize, color, this));
}

/*
 * Builds a small statistics tile from a content value: a top line with icon and label, a bottom
 * line with value and suffix. The constructor creates the labels and sets their fonts, then hands
 * the content to setContent(), which is also the way to change a tile later. One colour in the
 * content drives both the icon and the tile's background, so the two stay matched.
 */
#include "screens/team/StatCard.h"

#include "screens/team/UsageIcons.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

StatCard::StatCard(const TeamUsage::StatCardContent& content, QWidget* parent)
    : QFrame(parent)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this))
    , m_value(new QLabel(this))
    , m_suffix(new QLabel(this))
{
    ensureUsageIcons();
    // The style sheet in setContent() selects by this name, which keeps the tint on the card and
    // off its child labels. Change both together.
    setObjectName(QStringLiteral("statCard"));
    // Ignored: the tiles of a row take equal shares of its width, whatever their texts need.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout();
    top->setSpacing(4);
    top->addWidget(m_icon);
    UiStyle::setFont(m_label, UiStyle::TextStyle::caption2);
    UiStyle::setForeground(m_label, UiStyle::secondary(this));
    top->addWidget(m_label, 1);
    layout->addLayout(top);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(2);
    UiStyle::setFont(m_value, UiStyle::TextStyle::headline, QFont::Bold);
    UiStyle::setFont(m_suffix, UiStyle::TextStyle::caption2);
    UiStyle::setForeground(m_suffix, UiStyle::secondary(this));
    // The value and its suffix sit on one line; bottom alignment stands in for a shared baseline.
    bottom->addWidget(m_value, 0, Qt::AlignBottom);
    // The suffix takes the spare width, so the value stays at its left.
    bottom->addWidget(m_suffix, 1, Qt::AlignBottom);
    layout->addLayout(bottom);

    for (QLabel* label : { m_label, m_value, m_suffix })
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setContent(content);
}

void StatCard::setContent(const TeamUsage::StatCardContent& content)
{
    m_content = content;
    const int captionSize = UiStyle::font(UiStyle::TextStyle::caption).pixelSize();
    // The icon is as tall as a caption font's pixel size and is rendered for the card's current
    // device pixel ratio.
    m_icon->setPixmap(IconProvider::pixmap(content.icon, captionSize, content.iconColor, devicePixelRatioF()));
    m_icon->setProperty("symbol", content.icon);
    m_label->setText(content.label);
    m_value->setText(content.value);
    m_suffix->setText(content.suffix);
    const QColor tint = content.iconColor;
    // Qt style sheets take alpha as 0 to 255 here: 0.1 * 255 is 25.5, which qRound() turns into
    // 26.
    setStyleSheet(QStringLiteral("#statCard { background: rgba(%1, %2, %3, %4); border-radius: 8px; }")
                      .arg(tint.red())
                      .arg(tint.green())
                      .arg(tint.blue())
                      .arg(qRound(0.1 * 255)));
}

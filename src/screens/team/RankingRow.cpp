/*
 * Shows one member's place in the usage ranking: badge, e-mail, administrator mark, bar, count and
 * share. The constructor builds the widgets once and ends in setValues(), which stores the values
 * and lets refresh() write them all. The rank decides both the badge and the colour shared by the
 * bar and a highlighted frame.
 */
#include "screens/team/RankingRow.h"

#include "screens/team/TeamUsageStats.h"
#include "screens/team/UsageBar.h"
#include "screens/team/UsageIcons.h"
#include "ui/ElidedLabel.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Style sheets take alpha from 0 to 255 here, so an opacity of 0.15 becomes 38.25 and is rounded
// to 38. The colour's own alpha is ignored.
QString rgba(const QColor& color, double opacity)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(qRound(opacity * 255));
}

} // namespace

RankingRow::RankingRow(const Values& values, QWidget* parent)
    : QFrame(parent)
    , m_badge(new QLabel(this))
    , m_email(new ElidedLabel(this))
    , m_admin(new QLabel(trKey("管理者"), this))
    , m_bar(new UsageBar(this))
    , m_count(new QLabel(this))
    , m_share(new QLabel(this))
{
    // Has to precede setValues() below, which already draws the badge symbol.
    ensureUsageIcons();
    setObjectName(QStringLiteral("rankingRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);

    m_badge->setMinimumWidth(20);
    m_badge->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_badge);

    auto* middle = new QVBoxLayout();
    middle->setSpacing(4);
    auto* nameLine = new QHBoxLayout();
    nameLine->setSpacing(4);
    UiStyle::setFont(m_email, UiStyle::TextStyle::subheadline);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameLine->addWidget(m_email);
    m_admin->setObjectName(QStringLiteral("adminBadge"));
    UiStyle::setFont(m_admin, UiStyle::TextStyle::caption2);
    // The id selector limits the style to this label.
    m_admin->setStyleSheet(QStringLiteral("#adminBadge { color: %1; background: %2; border-radius: 4px;"
                                          " padding: 1px 4px; }")
                               .arg(rgba(UiStyle::purple(), 1.0), rgba(UiStyle::purple(), 0.15)));
    nameLine->addWidget(m_admin);
    nameLine->addStretch(1);
    middle->addLayout(nameLine);
    middle->addWidget(m_bar);
    // The stretch gives spare width to the name and bar, which keeps the count column at the right
    // edge.
    layout->addLayout(middle, 1);

    auto* right = new QVBoxLayout();
    right->setSpacing(2);
    auto* countLine = new QHBoxLayout();
    countLine->setSpacing(2);
    UiStyle::setFont(m_count, UiStyle::TextStyle::headline, QFont::Bold);
    auto* unit = new QLabel(trKey("回"), this);
    UiStyle::setFont(unit, UiStyle::TextStyle::caption);
    UiStyle::setForeground(unit, UiStyle::secondary(this));
    countLine->addStretch(1);
    // Number and unit differ in font size; aligning both to the bottom keeps the small unit from
    // floating at mid-height.
    countLine->addWidget(m_count, 0, Qt::AlignBottom);
    countLine->addWidget(unit, 0, Qt::AlignBottom);
    right->addLayout(countLine);
    UiStyle::setFont(m_share, UiStyle::TextStyle::caption2);
    UiStyle::setForeground(m_share, UiStyle::secondary(this));
    right->addWidget(m_share, 0, Qt::AlignRight);
    layout->addLayout(right);

    for (QLabel* label : { m_count, m_share })
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Comes last because refresh() writes to every label created above.
    setValues(values);
}

void RankingRow::setValues(const Values& values)
{
    m_values = values;
    refresh();
}

QString RankingRow::badgeSymbol() const
{
    return TeamUsage::rankSymbol(m_values.rank);
}

void RankingRow::refresh()
{
    const QColor color = TeamUsage::rankColor(m_values.rank);
    const QString symbol = badgeSymbol();
    // A rank without a symbol shows its number. Each branch clears what the other one sets, since
    // setValues() can move a row from one kind of rank to the other.
    if (symbol.isEmpty()) {
        m_badge->setPixmap({});
        m_badge->setText(QString::number(m_values.rank));
        UiStyle::setFont(m_badge, UiStyle::TextStyle::headline);
        UiStyle::setForeground(m_badge, UiStyle::secondary(this));
    } else {
        m_badge->setText({});
        // Derived from the title font so the symbol follows the text size: a 20-pixel font gives a
        // 23-pixel symbol.
        const int size = UiStyle::font(UiStyle::TextStyle::title3).pixelSize() + 3;
        m_badge->setPixmap(IconProvider::pixmap(symbol, size, color, devicePixelRatioF()));
    }

    m_email->setText(m_values.email);
    m_admin->setVisible(m_values.isAdmin);
    // The bar is measured against maxUsage, while the share text below uses totalUsage, so the two
    // can show different proportions for the same count.
    m_bar->setValues(TeamUsage::barRatio(m_values.usageCount, m_values.maxUsage), color);
    m_count->setText(QString::number(m_values.usageCount));
    m_share->setText(TeamUsage::shareText(m_values.usageCount, m_values.totalUsage));

    const QString background = isHighlighted() ? rgba(color, 0.08) : rgba(UiStyle::gray(), 0.05);
    // A plain row keeps a transparent border instead of none, so its content does not shift by a
    // pixel when the highlight changes.
    const QString outline = isHighlighted() ? rgba(color, 0.3) : QStringLiteral("transparent");
    // Style sheets pass down to child widgets, and QLabel is a QFrame too; the id selector keeps
    // background and border on the row itself.
    setStyleSheet(QStringLiteral("#rankingRow { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(background, outline));
}

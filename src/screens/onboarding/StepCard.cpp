/*
 * Builds one row of a numbered how-to list from small widgets that paint themselves. The StepCard
 * constructor puts a NumberDisc and an optional connector line in a left column, and an IconTile,
 * a title and a TwoLineLabel beside it. After construction the card has no logic of its own; only
 * the description reacts to size changes, by shortening its text through twoLines().
 */
#include "screens/onboarding/StepCard.h"

#include "ui/IconProvider.h"
#include "ui/UiStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

QColor faded(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The number disc with its drop shadow.
class NumberDisc final : public QWidget {
public:
    // The disc is painted, not a text label, so the number is also set as the accessible name for
    // screen readers.
    NumberDisc(int number, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_text(QString::number(number))
        , m_color(std::move(color))
    {
        setFixedSize(36, 36);
        setObjectName(QStringLiteral("numberDisc"));
        setAccessibleName(m_text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc is smaller than the 36 by 36 widget to leave room for the shadow, which is 34
        // across, starts at (1, 1) and so ends at 35 on both axes.
        const QRectF disc(2, 0, 32, 32);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(m_color, 0.3f));
        painter.drawEllipse(disc.translated(0, 2).adjusted(-1, -1, 1, 1));
        QLinearGradient fill(disc.topLeft(), disc.bottomRight());
        fill.setColorAt(0, m_color);
        fill.setColorAt(1, faded(m_color, 0.8f));
        painter.setBrush(fill);
        painter.drawEllipse(disc);
        painter.setPen(Qt::white);
        painter.setFont(UiStyle::systemFont(15, QFont::Bold));
        painter.drawText(disc, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QColor m_color;
};

class IconTile final : public QWidget {
public:
    IconTile(QString icon, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_icon(std::move(icon))
        , m_color(std::move(color))
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, faded(m_color, 0.12f));
        const QPixmap symbol = IconProvider::pixmap(m_icon, 18, m_color, devicePixelRatioF());
        // The pixmap's size is in device pixels, while painting uses logical ones. A pixmap of 36
        // pixels with a ratio of 2 counts as 18 and is drawn at (40 - 18) / 2 = 11.
        const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
    }

private:
    QString m_icon;
    QColor m_color;
};

// At most two lines; the end of the second is cut with an ellipsis.
QString twoLines(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    // Before the first layout the width can be zero, where wrapping cannot be measured, so the
    // text comes back whole. The height of 10000 just leaves the wrapped text room to grow while
    // it is measured.
    if (width <= 0
        || metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height()
            <= 2 * metrics.lineSpacing())
        return text;
    QString cut = text;
    // Drops one character at a time from the end and measures again with the ellipsis attached, so
    // the first candidate that fits is also the longest. The last one tried is the ellipsis alone;
    // if even that does not fit, the full text is returned.
    while (!cut.isEmpty()) {
        cut.chop(1);
        const QString candidate = cut + QStringLiteral("…");
        if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, candidate).height()
            <= 2 * metrics.lineSpacing())
            return candidate;
    }
    return text;
}

// Keeps the full text apart from the text on display, because the label's own text may be a
// shortened one. The tooltip offers the full wording.
class TwoLineLabel final : public QLabel {
public:
    TwoLineLabel(QString text, QWidget* parent)
        : QLabel(parent)
        , m_full(std::move(text))
    {
        setWordWrap(true);
        setText(m_full);
        setToolTip(m_full);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from m_full, not from text(), so a label that grows wider gets its lost words back.
        const QString shown = twoLines(m_full, font(), contentsRect().width());
        // Setting a text asks the layout for a new pass, which may resize the label again;
        // skipping an unchanged text lets that settle.
        if (shown != text())
            setText(shown);
        // The cap is computed here and not in the constructor because StepCard sets the font after
        // creating the label.
        setMaximumHeight(2 * fontMetrics().lineSpacing() + 2);
    }

private:
    QString m_full;
};

} // namespace

StepCard::StepCard(int number, const QString& icon, const QString& title, const QString& description, QColor color,
    bool isLast, QWidget* parent)
    : QWidget(parent)
    , m_isLast(isLast)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto* marker = new QVBoxLayout;
    marker->setSpacing(0);
    marker->addWidget(new NumberDisc(number, color, this), 0, Qt::AlignHCenter);
    // With no spacing in the column the line starts right under the disc, and together they take
    // 36 + 36 = 72 in height. The last step has nothing below it to join.
    if (!isLast) {
        auto* connector = new QWidget(this);
        connector->setObjectName(QStringLiteral("connector"));
        connector->setFixedSize(2, 36);
        // A plain QWidget paints no background of its own; this makes it fill itself with the
        // Window colour set below.
        connector->setAutoFillBackground(true);
        QPalette palette = connector->palette();
        palette.setColor(QPalette::Window, faded(UiStyle::gray(), 0.2f));
        connector->setPalette(palette);
        marker->addWidget(connector, 0, Qt::AlignHCenter);
    }
    row->addLayout(marker);

    auto* content = new QHBoxLayout;
    content->setSpacing(12);
    // The padding above and below the content spaces the steps apart; the last card needs none.
    const int padding = isLast ? 0 : 10;
    content->setContentsMargins(0, padding, 0, padding);
    content->addWidget(new IconTile(icon, color, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("stepTitle"));
    titleLabel->setFont(UiStyle::systemFont(15, QFont::DemiBold));
    auto* descriptionLabel = new TwoLineLabel(description, this);
    descriptionLabel->setObjectName(QStringLiteral("stepDescription"));
    descriptionLabel->setFont(UiStyle::systemFont(12));
    UiStyle::setForeground(descriptionLabel, UiStyle::secondary(this));
    texts->addWidget(titleLabel);
    texts->addWidget(descriptionLabel);
    content->addLayout(texts, 1);
    row->addLayout(content, 1);
}

/*
 * Builds and paints the floating tone panel. The constructor creates the card, fills it with a
 * header and one button per entry of the tone list, then fixes the window size for the chosen
 * surface. A click goes from a button through a lambda to the callback in m_onSelect. The
 * background is painted on the window behind the card: paintEvent() draws either a plain opaque
 * rectangle or a shadow with a translucent rounded card, placed by the card's layout geometry.
 */
#include "ui/tone/ToneSelectionPopup.h"

#include "common/LocalizationService.h"
#include "ui/tone/ToneOptionButton.h"
#include "ui/tone/ToneSymbols.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Space on each side of the card for the shadow: (300 - 280) / 2 = 10 pixels. It is also the
// number of rings in paintShadow().
constexpr int kShadowMargin = (ToneSelectionPopup::kWidth - ToneSelectionPopup::kCardWidth) / 2;
constexpr qreal kCornerRadius = 12;

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// Each icon name has to match an entry of the symbol table in ToneSymbols.cpp; for an unknown name
// setSymbol() leaves the label as it is.
QList<ToneSelectionPopup::Option> ToneSelectionPopup::toneTable()
{
    return {
        { ReplyTone::polite, QStringLiteral("A"), QStringLiteral("丁寧"), QStringLiteral("hand.wave") },
        { ReplyTone::casual, QStringLiteral("B"), QStringLiteral("カジュアル"), QStringLiteral("face.smiling") },
        { ReplyTone::business, QStringLiteral("C"), QStringLiteral("ビジネス"), QStringLiteral("briefcase") },
        { ReplyTone::friendly, QStringLiteral("D"), QStringLiteral("フレンドリー"), QStringLiteral("heart") },
        { ReplyTone::matchSelected, QStringLiteral("E"), QStringLiteral("テキストに合わせる"),
            QStringLiteral("text.alignleft") },
    };
}

ToneSelectionPopup::ToneSelectionPopup(QList<Option> tones, Surface surface, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_tones(std::move(tones))
    , m_surface(surface)
{
    setObjectName(QStringLiteral("toneSelectionPanel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    const bool composited = surface == Surface::composited;
    // Set before the native window exists: the X11 visual (with or without alpha) is chosen then.
    setAttribute(Qt::WA_TranslucentBackground, composited);
    setFocusPolicy(Qt::NoFocus);

    // The card must exist before buildHeader() and buildList() run, since both use it as the
    // parent of what they create.
    m_card = new QWidget(this);
    m_card->setFixedWidth(kCardWidth);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* divider = new QFrame(m_card);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 60);"));
    column->addWidget(divider);
    column->addWidget(buildList());

    auto* outer = new QVBoxLayout(this);
    // The opaque window has no shadow, so the card fills its width: 280 pixels, against 280 + 2 *
    // 10 = 300 when composited.
    const int margin = composited ? kShadowMargin : 0;
    outer->setContentsMargins(margin, margin, margin, margin);
    outer->addWidget(m_card, 0, Qt::AlignHCenter | Qt::AlignTop);
    setFixedWidth(kCardWidth + 2 * margin);
    // The minimum is 280 - 20 + 20 = 280 pixels when composited and 280 - 20 = 260 when opaque. A
    // longer list or a larger font raises sizeHint() above that, and the window is then made
    // taller to hold the rows.
    setFixedHeight(std::max(kHeight - 2 * kShadowMargin + 2 * margin, sizeHint().height()));
}

QWidget* ToneSelectionPopup::buildHeader()
{
    auto* header = new QWidget(m_card);
    header->setObjectName(QStringLiteral("toneHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);

    auto* symbol = plainLabel(QString(), header);
    ToneSymbols::setSymbol(symbol, QStringLiteral("text.bubble"), ToneSymbols::accentColor());
    row->addWidget(symbol);

    auto* title = plainLabel(trKey("トーンを選択"), header);
    title->setObjectName(QStringLiteral("toneTitle"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    row->addWidget(title);
    row->addStretch(1);

    auto* hint = plainLabel(trKey("Escでキャンセル"), header);
    hint->setObjectName(QStringLiteral("toneCancelHint"));
    QFont caption = hint->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.8);
    hint->setFont(caption);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(palette().color(QPalette::PlaceholderText).name()));
    row->addWidget(hint);
    return header;
}

QWidget* ToneSelectionPopup::buildList()
{
    auto* list = new QWidget(m_card);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    for (const Option& option : std::as_const(m_tones)) {
        const ReplyTone tone = option.tone;
        // The callback is looked up at the click, not when the button is built, so setOnSelect()
        // may be called after construction. The tone is captured by value because the loop is over
        // by then.
        column->addWidget(new ToneOptionButton(
            option.key, option.label, option.icon,
            [this, tone] {
                if (m_onSelect)
                    m_onSelect(tone);
            },
            list));
    }
    return list;
}

void ToneSelectionPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor outline(Qt::gray);
    outline.setAlphaF(0.2f);
    QColor background = palette().color(QPalette::Window);

    if (m_surface == Surface::opaque) {
        // The outline over the full background gives the border the colour it has on the card.
        painter.fillRect(rect(), background);
        painter.setPen(QPen(outline, 1));
        // Half a pixel inwards puts the one-pixel line on the centre of the edge pixels. On the
        // bare rect the right and bottom lines would fall partly outside the window.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }

    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(m_card->geometry());
    // Shadow first: its rings also cover the card's area, and the card is painted over them.
    paintShadow(painter, card);
    QPainterPath shape;
    shape.addRoundedRect(card, kCornerRadius, kCornerRadius);
    background.setAlphaF(0.95f);
    painter.fillPath(shape, background);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

// Fills nested rounded rectangles, from 10 pixels larger than the card down to 1 pixel larger.
// Their faint alphas add up where they overlap, so the shadow is darkest at the card and fades
// outwards.
void ToneSelectionPopup::paintShadow(QPainter& painter, const QRectF& card)
{
    // A soft shadow below the card: black, about 20 px of blur, 5 px lower.
    for (int step = 0; step < kShadowMargin; ++step) {
        QPainterPath ring;
        const qreal grow = kShadowMargin - step;
        ring.addRoundedRect(
            card.adjusted(-grow, -grow + 5, grow, grow + 5), kCornerRadius + grow, kCornerRadius + grow);
        // 0.2 * 255 / 10 = 5.1, cut to alpha 5 per ring; ten overlapping rings come to roughly 18%
        // black.
        painter.fillPath(ring, QColor(0, 0, 0, static_cast<int>(0.2 * 255 / kShadowMargin)));
    }
}

/*
 * Builds the four onboarding pages as widget trees and returns each in a Page, whose pointers give
 * the caller the page and, where set, its emblem and blocks. Each builder starts with pageColumn,
 * adds its content from top to bottom and ends with a stretch. The text helpers and small painted
 * widgets above the builders are private to this code. Every widget descends from the page widget,
 * so deleting the page leaves the other pointers in its Page dangling.
 */
#include "screens/onboarding/OnboardingPages.h"

#include "screens/onboarding/AppBadge.h"
#include "screens/onboarding/OnboardingEmblem.h"
#include "screens/onboarding/RealisticKeyCapView.h"
#include "screens/onboarding/StepCard.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Works on its own copy, so the caller's colour keeps its alpha.
QColor faded(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// A leading stretch balances the one each page adds at its end, which centres the content
// vertically. Without it the content starts at the top and the spare height collects below.
QVBoxLayout* pageColumn(QWidget* page, int spacing, int horizontalPadding, bool leadingSpacer)
{
    auto* column = new QVBoxLayout(page);
    column->setSpacing(spacing);
    column->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    if (leadingSpacer)
        column->addStretch(1);
    return column;
}

// Labels wrap by default, so a long translation grows downwards instead of widening the page. A
// caller that needs another colour sets it on the returned label afterwards.
QLabel* label(const QString& text, const QFont& font, QWidget* parent, bool secondary = false)
{
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    result->setAlignment(Qt::AlignCenter);
    result->setWordWrap(true);
    if (secondary)
        UiStyle::setForeground(result, UiStyle::secondary(parent));
    return result;
}

// Multi-line centred text with 4 points between lines.
QLabel* spacedLines(const QString& text, const QFont& font, QWidget* parent)
{
    // Escaping has to come before the line breaks are inserted, or the <br> tags would be escaped
    // too and appear as text. "a\nb" becomes "a<br>b", while a "<" in the text stays a visible
    // character.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    auto* result = label(QStringLiteral("<div style=\"line-height: 130%;\">%1</div>").arg(html), font, parent, true);
    // Sets the format explicitly, so the markup does not depend on QLabel's automatic detection.
    result->setTextFormat(Qt::RichText);
    return result;
}

// The orange "2" of the trigger key page.
class CountBadge final : public QWidget {
public:
    explicit CountBadge(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(UiStyle::orange());
        painter.drawEllipse(rect());
        // Text is drawn with the pen, so the NoPen that kept the circle free of an outline must be
        // replaced before drawText.
        painter.setPen(Qt::white);
        painter.setFont(UiStyle::systemFont(18, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("2"));
    }
};

// The purple circle with the sparkles of the three-steps heading.
class SparklesEmblem final : public QWidget {
public:
    explicit SparklesEmblem(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(60, 60);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(UiStyle::purple(), 0.15f));
        painter.drawEllipse(rect());
        // The symbol in purple, then pink laid over it fading in towards the bottom right.
        const QPixmap purple
            = IconProvider::pixmap(QStringLiteral("sparkles"), 28, UiStyle::purple(), devicePixelRatioF());
        const QPixmap pink = IconProvider::pixmap(QStringLiteral("sparkles"), 28, UiStyle::pink(), devicePixelRatioF());
        // Logical size of the symbol, used to centre it. Both colours are drawn at the same point,
        // so the pink copy covers the purple one exactly.
        const QSizeF size = QSizeF(purple.size()) / purple.devicePixelRatio();
        const QPointF at((width() - size.width()) / 2, (height() - size.height()) / 2);
        painter.drawPixmap(at, purple);
        QImage blend = pink.toImage();
        QPainter mask(&blend);
        // DestinationIn keeps the pink pixels and multiplies their alpha by that of the gradient,
        // so the gradient's black never shows. Where the gradient has alpha 0.5, an opaque pink
        // pixel becomes half transparent and the purple below shows through.
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(QPointF(0, 0), QPointF(blend.width(), blend.height()));
        fade.setColorAt(0, QColor(0, 0, 0, 0));
        fade.setColorAt(1, QColor(0, 0, 0, 255));
        mask.fillRect(blend.rect(), fade);
        // Painting on the image has to end before the image serves as a source for the widget's
        // painter.
        mask.end();
        painter.drawImage(at, blend);
    }
};

// Looks are chosen by page index, and the values follow the field order of OnboardingEmblem::Look,
// so reordering that struct changes their meaning. Index 2, the three-steps page, has no
// OnboardingEmblem; ready() passes 3 and lands in the default branch. In each look glowSize is
// larger than discSize, which leaves room for the glow around the disc: 160 against 100 for the
// first page is 30 units on each side.
OnboardingEmblem::Look emblemLook(int step)
{
    switch (step) {
    case 0:
        return { UiStyle::blue(), 80, 160, 1.1, 100, 0.8, 20, 10, QStringLiteral("message.badge.waveform.fill"), 44,
            false };
    case 1:
        return { UiStyle::orange(), 80, 140, 1.1, 90, 0.8, 15, 8, QStringLiteral("keyboard"), 40, false };
    default:
        return { UiStyle::green(), 90, 180, 1.15, 100, 0.85, 20, 10, QStringLiteral("checkmark"), 50, true };
    }
}

} // namespace

namespace OnboardingPages {

// The only page that sets titleBlock and appsBlock. Each block is a widget of its own, not just a
// nested layout, so the caller can handle a whole group through one pointer.
Page welcome(QWidget* parent)
{
    Page page;
    page.widget = new QWidget(parent);
    page.widget->setObjectName(QStringLiteral("welcomePage"));
    QVBoxLayout* column = pageColumn(page.widget, 28, 40, true);

    page.emblem = new OnboardingEmblem(emblemLook(0), page.widget);
    column->addWidget(page.emblem, 0, Qt::AlignHCenter);

    page.titleBlock = new QWidget(page.widget);
    auto* titles = new QVBoxLayout(page.titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(12);
    titles->addWidget(label(trKey("Quiblyへようこそ！"), UiStyle::systemFont(28, QFont::Bold), page.titleBlock));
    titles->addWidget(
        label(trKey("AIが返信文を自動生成"), UiStyle::systemFont(17, QFont::Medium), page.titleBlock, true));
    column->addWidget(page.titleBlock);

    page.appsBlock = new QWidget(page.widget);
    auto* apps = new QVBoxLayout(page.appsBlock);
    // The top margin adds to the column's spacing, so the badges sit 28 + 8 = 36 units below the
    // titles.
    apps->setContentsMargins(0, 8, 0, 0);
    apps->setSpacing(8);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(12);
    // Equal stretches on both sides centre the row of badges, which is 4 * 44 + 3 * 12 = 212 units
    // wide.
    badges->addStretch(1);
    badges->addWidget(new AppBadge(QStringLiteral("envelope.fill"), UiStyle::blue(), page.appsBlock));
    badges->addWidget(new AppBadge(QStringLiteral("bubble.left.fill"), UiStyle::green(), page.appsBlock));
    badges->addWidget(new AppBadge(QStringLiteral("message.fill"), UiStyle::purple(), page.appsBlock));
    badges->addWidget(new AppBadge(QStringLiteral("video.fill"), UiStyle::orange(), page.appsBlock));
    badges->addStretch(1);
    apps->addLayout(badges);
    // The newline in the text sets the line break, as spacedLines turns it into <br>.
    apps->addWidget(spacedLines(trKey("メール・Slack・LINE・Teamsなど\nあらゆるメッセージに対応"),
        UiStyle::font(UiStyle::TextStyle::subheadline), page.appsBlock));
    column->addWidget(page.appsBlock);
    // Counterpart of the leading stretch from pageColumn; without it the content would sink to the
    // bottom.
    column->addStretch(1);
    return page;
}

// Sets the widget and the emblem of its Page; the key row and the tip stay internal to the page.
Page triggerKey(QWidget* parent)
{
    Page page;
    page.widget = new QWidget(parent);
    page.widget->setObjectName(QStringLiteral("triggerKeyPage"));
    QVBoxLayout* column = pageColumn(page.widget, 24, 40, true);
    page.emblem = new OnboardingEmblem(emblemLook(1), page.widget);
    column->addWidget(page.emblem, 0, Qt::AlignHCenter);
    column->addWidget(label(trKey("ショートカットキー"), UiStyle::systemFont(26, QFont::Bold), page.widget));

    // Created without a parent and adopted by addLayout below. The widgets put into it already
    // have the page as parent, so they are owned from the moment they are made.
    auto* keys = new QHBoxLayout;
    keys->setSpacing(12);
    keys->setContentsMargins(0, 8, 0, 8);
    keys->addStretch(1);
    keys->addWidget(new RealisticKeyCapView(QStringLiteral("Control"), page.widget));
    auto* times = label(QStringLiteral("×"), UiStyle::systemFont(20, QFont::Bold), page.widget);
    // Replaces the default text colour, which label() leaves alone when `secondary` is false.
    UiStyle::setForeground(times, UiStyle::tertiary(page.widget));
    keys->addWidget(times);
    keys->addWidget(new CountBadge(page.widget));
    keys->addStretch(1);
    column->addLayout(keys);

    column->addWidget(spacedLines(trKey("Controlキーを素早く2回押すと\nAI返信生成が起動します"),
        UiStyle::font(UiStyle::TextStyle::body), page.widget));

    auto* tip = new QWidget(page.widget);
    // The name is set before the style sheet because the #tip selector matches on it. The selector
    // also keeps the background and rounding off the icon and text inside.
    tip->setObjectName(QStringLiteral("tip"));
    tip->setAttribute(Qt::WA_StyledBackground);
    tip->setStyleSheet(QStringLiteral("#tip { background: palette(base); border-radius: 10px; }"));
    auto* tipRow = new QHBoxLayout(tip);
    tipRow->setContentsMargins(16, 10, 16, 10);
    tipRow->setSpacing(8);
    tipRow->addWidget(IconProvider::symbolLabel(QStringLiteral("lightbulb.fill"), 13, UiStyle::yellow(), tip));
    QLabel* tipText
        = label(trKey("Super / Alt / Shift にも変更可能"), UiStyle::font(UiStyle::TextStyle::caption), tip, true);
    // Turns off the wrapping that label() switched on. The tip is centred at its size hint, and a
    // wrapping label may ask for less width than its text needs, which would break this short line
    // in two.
    tipText->setWordWrap(false);
    tipRow->addWidget(tipText);
    column->addWidget(tip, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Sets only the widget of its Page: the heading's circle is a SparklesEmblem, which takes no pulse
// or content scale. The content hangs from the top, as pageColumn is told to leave out the leading
// stretch.
Page threeSteps(QWidget* parent)
{
    Page page;
    page.widget = new QWidget(parent);
    page.widget->setObjectName(QStringLiteral("threeStepsPage"));
    QVBoxLayout* column = pageColumn(page.widget, 20, 36, false);

    auto* heading = new QVBoxLayout;
    // With no stretch above it, this margin is all that separates the heading from the top edge of
    // the page.
    heading->setContentsMargins(0, 16, 0, 0);
    heading->setSpacing(10);
    heading->addWidget(new SparklesEmblem(page.widget), 0, Qt::AlignHCenter);
    heading->addWidget(label(trKey("使い方は3ステップ"), UiStyle::systemFont(26, QFont::Bold), page.widget));
    column->addLayout(heading);

    auto* card = new QWidget(page.widget);
    card->setObjectName(QStringLiteral("stepsCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The background is partly transparent, so what lies behind the card shows through. As with
    // the tip, the selector limits it to the card itself.
    card->setStyleSheet(QStringLiteral("#stepsCard { background: rgba(255, 255, 255, 60%); border-radius: 16px; }"));
    auto* steps = new QVBoxLayout(card);
    steps->setContentsMargins(16, 16, 16, 16);
    // No spacing, so the step cards sit edge to edge and read as one list.
    steps->setSpacing(0);
    steps->addWidget(new StepCard(1, QStringLiteral("text.cursor"), QStringLiteral("テキストを選択"),
        QStringLiteral("返信したいメッセージをドラッグして選択"), UiStyle::blue(), false, card));
    steps->addWidget(new StepCard(2, QStringLiteral("keyboard"), QStringLiteral("ショートカットを押す"),
        QStringLiteral("Controlキーを素早く2回タップ"), UiStyle::orange(), false, card));
    // The flag before the parent is true for the last step alone; a step added after this one has
    // to take it over.
    steps->addWidget(new StepCard(3, QStringLiteral("doc.on.clipboard.fill"), QStringLiteral("返信をペースト"),
        QStringLiteral("Ctrl+V で生成された返信を貼り付け"), UiStyle::green(), true, card));
    column->addWidget(card);
    column->addStretch(1);
    return page;
}

// Has no blocks to hand out, only the widget and its emblem, whose glow swells by 15% where the
// other two emblems use 10%.
Page ready(QWidget* parent)
{
    Page page;
    page.widget = new QWidget(parent);
    page.widget->setObjectName(QStringLiteral("readyPage"));
    QVBoxLayout* column = pageColumn(page.widget, 28, 40, true);
    page.emblem = new OnboardingEmblem(emblemLook(3), page.widget);
    column->addWidget(page.emblem, 0, Qt::AlignHCenter);
    column->addWidget(label(trKey("準備完了！"), UiStyle::systemFont(28, QFont::Bold), page.widget));

    // A nested layout gives the two lines a closer spacing of 10, against the 28 between the
    // column's own entries.
    auto* message = new QVBoxLayout;
    message->setSpacing(10);
    message->addWidget(label(trKey("さっそく使ってみましょう"), UiStyle::systemFont(17, QFont::DemiBold), page.widget));
    message->addWidget(spacedLines(trKey("メッセージを選択して\nControlキーを2回押してください"),
        UiStyle::font(UiStyle::TextStyle::subheadline), page.widget));
    column->addLayout(message);

    auto* pill = new QWidget(page.widget);
    pill->setObjectName(QStringLiteral("timePill"));
    pill->setAttribute(Qt::WA_StyledBackground);
    // Alpha is given as a percentage, which tints the pill lightly while its icon and text use the
    // full blue.
    pill->setStyleSheet(QStringLiteral("#timePill { background: rgba(0, 122, 255, 12%); border-radius: 15px; }"));
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(14, 8, 14, 8);
    pillRow->setSpacing(6);
    pillRow->addWidget(IconProvider::symbolLabel(QStringLiteral("clock.fill"), 12, UiStyle::blue(), pill));
    auto* time = label(trKey("約1分で完了"), UiStyle::systemFont(13, QFont::Medium), pill);
    UiStyle::setForeground(time, UiStyle::blue());
    pillRow->addWidget(time);
    // Aligned to the centre, the pill keeps the width of its content; without the alignment it
    // would stretch across the column.
    column->addWidget(pill, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

} // namespace OnboardingPages

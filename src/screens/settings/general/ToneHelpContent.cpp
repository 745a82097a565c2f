/*
 * Builds the content of the tone popover: a heading followed by one row for each entry of a fixed
 * table. The constructor walks toneDescriptions in order and buildRow turns each entry into an
 * icon beside two stacked labels. Nothing changes after construction, so a new tone needs just a
 * new table entry.
 */
#include "screens/settings/general/ToneHelpContent.h"

#include "ui/IconProvider.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int contentWidth = 280;
constexpr int defaultPadding = 16;

QLabel* textLabel(const QString& text, UiStyle::TextStyle style, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(UiStyle::font(style, weight));
    // Wrapping works against the fixed width set in the constructor, so a long sentence makes the
    // widget taller, not wider.
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget* buildRow(const ToneHelpContent::ToneDescription& entry, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* icon = new QLabel(row);
    // A fixed column keeps the texts of all rows aligned, whatever the width of each symbol.
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(IconProvider::pixmap(entry.icon, 16, UiStyle::blue(), row->devicePixelRatioF()));
    // Lets findChild locate a row's icon by its symbol name; the names in the table are distinct.
    icon->setObjectName(entry.icon);
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(textLabel(entry.tone, UiStyle::TextStyle::subheadline, QFont::Medium, row));
    auto* description = textLabel(entry.description, UiStyle::TextStyle::caption, QFont::Normal, row);
    UiStyle::setForeground(description, UiStyle::secondary(row));
    texts->addWidget(description);
    // The stretch gives the texts all the width left beside the icon.
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

ToneHelpContent::ToneHelpContent(QWidget* parent)
    : QWidget(parent)
{
    // The margins are added outside the text width: 280 + 2 * 16 = 312 pixels in all.
    setFixedWidth(contentWidth + 2 * defaultPadding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(defaultPadding, defaultPadding, defaultPadding, defaultPadding);
    layout->setSpacing(12);

    auto* heading = textLabel(trKey("トーンの説明"), UiStyle::TextStyle::headline, QFont::DemiBold, this);
    heading->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(heading);
    for (const auto& entry : toneDescriptions())
        layout->addWidget(buildRow(entry, this));
}

const std::vector<ToneHelpContent::ToneDescription>& ToneHelpContent::toneDescriptions()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // returned reference. Each entry lists the tone, the symbol name and the sentence, in the
    // order of the struct's fields.
    static const std::vector<ToneDescription> table {
        { QStringLiteral("丁寧"), QStringLiteral("hand.wave"), QStringLiteral("敬語を使った礼儀正しい表現") },
        { QStringLiteral("カジュアル"), QStringLiteral("face.smiling"),
            QStringLiteral("友達と話すようなくだけた表現") },
        { QStringLiteral("ビジネス"), QStringLiteral("briefcase"), QStringLiteral("仕事で使うフォーマルな表現") },
        { QStringLiteral("フレンドリー"), QStringLiteral("heart"), QStringLiteral("親しみやすく温かみのある表現") },
        { QStringLiteral("テキストに合わせる"), QStringLiteral("arrow.left.arrow.right"),
            QStringLiteral("選択したテキストのトーンを自動判定") },
        { QStringLiteral("都度選択"), QStringLiteral("hand.tap"), QStringLiteral("生成時に毎回トーンを選択") },
    };
    return table;
}

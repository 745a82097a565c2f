/*
 * Builds the shortcuts page and keeps it in step with the settings model and the interface
 * language. A picked segment is written to the model, and the widgets are then refreshed from the
 * model rather than from the click, so a key changed elsewhere shows up the same way. The builders
 * create labels without text; retranslate() fills in the wording and ends in showKey(), which sets
 * whatever contains the key's name.
 */
#include "screens/settings/shortcuts/ShortcutSettingsView.h"

#include "common/LocalizationService.h"
#include "screens/settings/general/GeneralSettingsModel.h"
#include "screens/settings/shortcuts/ShortcutDemoView.h"
#include "ui/FormPage.h"
#include "ui/IconProvider.h"
#include "ui/SectionBox.h"
#include "ui/SegmentedControl.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The sections are made by m_form, so it must stay declared before them: members are initialised
// in the order of their declaration.
ShortcutSettingsView::ShortcutSettingsView(GeneralSettingsModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_form(new FormPage(this))
    , m_shortcutSection(m_form->addSection())
    , m_howToSection(m_form->addSection())
    , m_demoSection(m_form->addSection(trKey("動作イメージ")))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    m_shortcutSection->addRow(buildShortcutRows());
    m_howToSection->addRow(buildHowTo());
    m_demo = new ShortcutDemoView(displayKeyName(m_model.triggerKey()), m_demoSection);
    m_demoSection->addRow(m_demo);

    // A pick goes to the model through chooseTriggerKey(), and the model's change signal comes
    // back to showKey(). The language binding is made last because retranslate() uses the picker,
    // the labels and the demo created above.
    connect(m_keyPicker, &SegmentedControl::segmentPicked, this, &ShortcutSettingsView::chooseTriggerKey);
    connect(&m_model, &GeneralSettingsModel::triggerKeyChanged, this, &ShortcutSettingsView::showKey);
    bindToLanguage(this, [this] { retranslate(); });
}

QWidget* ShortcutSettingsView::buildShortcutRows()
{
    auto* rows = new QWidget(this);
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* pickerRow = new QHBoxLayout;
    m_pickerTitle = new QLabel(rows);
    pickerRow->addWidget(m_pickerTitle);
    pickerRow->addSpacing(8);
    m_keyPicker = new SegmentedControl(rows);
    // The same key names in every language.
    for (const TriggerKey key : allCases<TriggerKey>())
        m_keyPicker->addSegment(displayKeyName(key));
    pickerRow->addWidget(m_keyPicker, 1);
    layout->addLayout(pickerRow);

    auto* currentRow = new QHBoxLayout;
    m_currentTitle = new QLabel(rows);
    currentRow->addWidget(m_currentTitle);
    currentRow->addStretch(1);
    m_badge = new QLabel(rows);
    m_badge->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QColor badgeBackground = UiStyle::blue();
    badgeBackground.setAlphaF(0.2F);
    // The colour is written with its alpha in front, as #AARRGGBB; the default form of name()
    // would drop the alpha and give a solid blue. An alpha of 0.2 becomes 33 in hex.
    m_badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; padding: 4px 8px; }")
                               .arg(badgeBackground.name(QColor::HexArgb)));
    currentRow->addWidget(m_badge);
    layout->addLayout(currentRow);

    m_explanation = new QLabel(rows);
    m_explanation->setWordWrap(true);
    UiStyle::setFont(m_explanation, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_explanation, UiStyle::secondary(rows));
    layout->addWidget(m_explanation);
    return rows;
}

QWidget* ShortcutSettingsView::buildHowTo()
{
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QString symbols[] = { QStringLiteral("1.circle"), QStringLiteral("2.circle"), QStringLiteral("3.circle") };
    for (int i = 0; i < 3; ++i) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* icon = new QLabel(box);
        icon->setPixmap(IconProvider::pixmap(symbols[i], 14, UiStyle::primary(box), devicePixelRatioF()));
        line->addWidget(icon);
        m_howTo[i] = new QLabel(box);
        m_howTo[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        UiStyle::setFont(m_howTo[i], UiStyle::TextStyle::caption);
        line->addWidget(m_howTo[i], 1);
        layout->addLayout(line);
    }
    return box;
}

QString ShortcutSettingsView::badgeText(const QString& keyName)
{
    return keyName + trKey(" × 2回");
}

// An index outside the list is ignored. A key that is already set is not written again, so the
// model is not asked to update for nothing.
void ShortcutSettingsView::chooseTriggerKey(int index)
{
    const QList<TriggerKey> keys = allCases<TriggerKey>();
    if (index < 0 || index >= keys.size())
        return;
    if (keys.at(index) != m_model.triggerKey())
        m_model.updateTriggerKey(keys.at(index));
    // Run even when nothing was written, so that the picker shows the model's key and not merely
    // the segment clicked.
    showKey();
}

// Copies the model's key into the widgets that show it. It writes nothing to the model, so it can
// serve as the handler of the model's change signal.
void ShortcutSettingsView::showKey()
{
    const TriggerKey key = m_model.triggerKey();
    const QString name = displayKeyName(key);
    m_keyPicker->setCurrentIndex(static_cast<int>(allCases<TriggerKey>().indexOf(key)));
    m_badge->setText(badgeText(name));
    m_howTo[1]->setText(LocalizationService::shared().doubleTapInstruction(name));
    m_demo->setTriggerKey(name);
}

void ShortcutSettingsView::retranslate()
{
    m_shortcutSection->setHeader(trKey("ダブルタップショートカット"));
    m_howToSection->setHeader(trKey("使い方"));
    m_demoSection->setHeader(trKey("動作イメージ"));
    m_pickerTitle->setText(trKey("トリガーキー"));
    m_currentTitle->setText(trKey("現在のショートカット"));
    m_explanation->setText(trKey("選択したキーを素早く2回押すと、クリップボードの内容から返信を自動生成します"));
    // Only the first and third lines are set here; the second names the key, so showKey() sets it.
    m_howTo[0]->setText(trKey("1. 返信したいメッセージをコピー"));
    m_howTo[2]->setText(trKey("3. 返信が自動生成されクリップボードにコピーされます"));
    // The badge and the second line mix the key's name with translated words, so they must be
    // rebuilt on a language change too.
    showKey();
}

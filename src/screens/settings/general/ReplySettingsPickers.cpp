#include "screens/settings/general/ReplySettingsPickers.h"

#include "common/LocalizationService.h"
#include "common/ReplyTone.h"
#include "screens/settings/general/GeneralSettingsModel.h"
#include "screens/settings/general/ToneHelpButton.h"
// ToneHelpButton.h needs the popover type complete for its inline accessor.
#include "screens/settings/general/ToneHelpPopover.h"
#include "ui/SectionBox.h"
#include "ui/SegmentedControl.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A picker row: its label above the segments, so that six tone names fit the 600-point window.
QVBoxLayout* pickerRow(QLabel* label, SegmentedControl* picker)
{
    auto* row = new QVBoxLayout;
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(4);
    row->addWidget(label);
    row->addWidget(picker);
    return row;
}

} // namespace

ReplySettingsPickers::ReplySettingsPickers(
    GeneralSettingsModel& model, const CompositorStatus* compositor, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_languageSection(new SectionBox(this))
    , m_toneSection(new SectionBox(this))
    , m_languageLabel(new QLabel(this))
    , m_toneLabel(new QLabel(this))
    , m_languagePicker(new SegmentedControl(this))
    , m_tonePicker(new SegmentedControl(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(m_languageSection);
    layout->addWidget(m_toneSection);

    // Each language by its own name, the same in every interface language.
    for (const AppLanguage language : allCases<AppLanguage>())
        m_languagePicker->addSegment(toRaw(language));
    // Six names side by side only fit the 600-point window in a smaller font. Set on each
    // segment: a style sheet stops fonts from reaching children.
    for (int i = 0; i < allCases<ReplyTone>().size(); ++i)
        UiStyle::setFont(
            m_tonePicker->segmentButton(m_tonePicker->addSegment(QString())), UiStyle::TextStyle::footnote);
    m_languageSection->addRow(pickerRow(m_languageLabel, m_languagePicker));
    m_toneSection->addRow(pickerRow(m_toneLabel, m_tonePicker));
    m_toneSection->addHeaderWidget(new ToneHelpButton(compositor, m_toneSection), 4);

    connect(m_languagePicker, &SegmentedControl::segmentPicked, this, &ReplySettingsPickers::chooseLanguage);
    connect(m_tonePicker, &SegmentedControl::segmentPicked, this, &ReplySettingsPickers::chooseReplyTone);
    connect(&m_model, &GeneralSettingsModel::selectedLanguageChanged, this, &ReplySettingsPickers::showLanguage);
    connect(&m_model, &GeneralSettingsModel::replyToneChanged, this, &ReplySettingsPickers::showTone);

    bindToLanguage(this, [this] { retranslate(); });
    showLanguage();
    showTone();
}

void ReplySettingsPickers::chooseLanguage(int index)
{
    const QList<AppLanguage> languages = allCases<AppLanguage>();
    if (index < 0 || index >= languages.size())
        return;
    const AppLanguage picked = languages.at(index);
    if (picked == m_model.selectedLanguage())
        return;
    m_model.updateLanguage(picked);
    // Whatever the model made of it is what the picker shows.
    showLanguage();
}

void ReplySettingsPickers::chooseReplyTone(int index)
{
    const QList<ReplyTone> tones = allCases<ReplyTone>();
    if (index < 0 || index >= tones.size())
        return;
    const QString picked = toRaw(tones.at(index));
    if (picked == m_model.replyTone())
        return;
    m_model.updateReplyTone(picked);
    showTone();
}

void ReplySettingsPickers::retranslate()
{
    m_languageSection->setHeader(trKey("表示言語"));
    m_toneSection->setHeader(trKey("返信のトーン"));
    m_languageLabel->setText(trKey("言語"));
    m_toneLabel->setText(trKey("トーン"));
    const QList<ReplyTone> tones = allCases<ReplyTone>();
    for (int i = 0; i < tones.size(); ++i)
        m_tonePicker->setSegmentText(i, LocalizationService::shared().toneDisplayName(toRaw(tones.at(i))));
}

void ReplySettingsPickers::showLanguage()
{
    m_languagePicker->setCurrentIndex(static_cast<int>(allCases<AppLanguage>().indexOf(m_model.selectedLanguage())));
}

void ReplySettingsPickers::showTone()
{
    // A stored tone that is none of the six selects no segment.
    const std::optional<ReplyTone> tone = fromRaw<ReplyTone>(m_model.replyTone());
    m_tonePicker->setCurrentIndex(tone ? static_cast<int>(allCases<ReplyTone>().indexOf(*tone)) : -1);
}

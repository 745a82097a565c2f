/*
 * Lays out three rows inside one section box and keeps them in step with GeneralSettingsModel,
 * which holds the actual settings. A user action goes to the model through an update call; the
 * model's change signals then lead to showSoundEnabled and showSelectedSound, which read the model
 * again and repaint the widgets. The slots listen to clicked and activated, which Qt emits for
 * user actions and not for setChecked or setCurrentIndex, so a refresh cannot loop back into an
 * update. The build methods create the widgets that the connections and show methods dereference,
 * so they have to run first.
 */
#include "screens/settings/general/SoundSettingsSection.h"

#include "platform/SoundPlayer.h"
#include "screens/settings/general/GeneralSettingsModel.h"
#include "ui/IconProvider.h"
#include "ui/SectionBox.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Callers pass an empty string where the text arrives later, through the setter given to followKey
// or from showSelectedSound.
QLabel* textLabel(const QString& text, UiStyle::TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    UiStyle::setFont(label, style);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

SoundSettingsSection::SoundSettingsSection(GeneralSettingsModel& model, SoundPlayer* player, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_player(player)
    , m_section(new SectionBox(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_section);
    bindToLanguage(m_section, [this] { m_section->setHeader(trKey("サウンド")); });
    // One box row holding all three, so that hiding the sound rows leaves no stray separator.
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // These calls also fill m_switch, m_picker, m_preview and the row pointers, which are null
    // until then; connecting or showing earlier would use null widgets.
    rows->addWidget(buildSwitchRow());
    rows->addWidget(buildSoundRow());
    rows->addWidget(buildDescriptionRow());
    m_section->addRow(rows);

    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) { m_model.updateSoundEnabled(on); });
    connect(m_picker, &QComboBox::activated, this, &SoundSettingsSection::onSoundPicked);
    connect(m_preview, &QToolButton::clicked, this, &SoundSettingsSection::previewSound);
    connect(&m_model, &GeneralSettingsModel::soundEnabledChanged, this, &SoundSettingsSection::showSoundEnabled);
    connect(&m_model, &GeneralSettingsModel::selectedSoundChanged, this, &SoundSettingsSection::showSelectedSound);
    // The signals report later changes, so the first state has to be read from the model here.
    showSelectedSound();
    showSoundEnabled();
}

QWidget* SoundSettingsSection::buildSwitchRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_speakerIcon = new QLabel(row);
    m_speakerIcon->setFixedWidth(20);
    m_speakerIcon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_speakerIcon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(followKey(
        textLabel(QString(), UiStyle::TextStyle::body, row), "生成完了時にサウンドを鳴らす", &QLabel::setText));
    QLabel* detail = followKey(textLabel(QString(), UiStyle::TextStyle::caption, row),
        "バックグラウンドで作業中でも完了に気づけます", &QLabel::setText);
    UiStyle::setForeground(detail, UiStyle::secondary(row));
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    m_switch = new QCheckBox(row);
    layout->addWidget(m_switch);
    return row;
}

QWidget* SoundSettingsSection::buildSoundRow()
{
    // Kept as a member because showSoundEnabled hides the whole row, picker and preview button
    // included.
    m_soundRow = new QWidget(this);
    auto* layout = new QHBoxLayout(m_soundRow);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(IconProvider::symbolLabel(QStringLiteral("music.note"), 16, UiStyle::blue(), m_soundRow, 20));
    layout->addWidget(
        followKey(textLabel(QString(), UiStyle::TextStyle::body, m_soundRow), "サウンドの種類", &QLabel::setText));
    layout->addStretch(1);
    m_picker = new QComboBox(m_soundRow);
    // Items carry no data, so the position in allCases is the link between an item and its sound.
    // onSoundPicked and showSelectedSound rely on this same order; sorting or inserting items here
    // would select the wrong sound.
    for (const CompletionSound sound : allCases<CompletionSound>())
        m_picker->addItem(displayName(sound));
    layout->addWidget(m_picker);
    m_preview = new QToolButton(m_soundRow);
    m_preview->setAutoRaise(true);
    m_preview->setIcon(
        QIcon(IconProvider::pixmap(QStringLiteral("play.circle.fill"), 22, UiStyle::blue(), devicePixelRatioF())));
    m_preview->setIconSize(QSize(22, 22));
    followKey(m_preview, "サウンドをプレビュー再生", &QWidget::setToolTip);
    layout->addWidget(m_preview);
    return m_soundRow;
}

QWidget* SoundSettingsSection::buildDescriptionRow()
{
    m_descriptionRow = new QWidget(this);
    auto* layout = new QHBoxLayout(m_descriptionRow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addStretch(1);
    const QColor secondary = UiStyle::secondary(this);
    layout->addWidget(IconProvider::symbolLabel(QStringLiteral("info.circle"), 11, secondary, m_descriptionRow, 12));
    // Left empty here; showSelectedSound writes the sentence for the current sound.
    m_description = textLabel(QString(), UiStyle::TextStyle::caption, m_descriptionRow);
    UiStyle::setForeground(m_description, secondary);
    layout->addWidget(m_description);
    return m_descriptionRow;
}

// Plays the model's selection rather than the picker's current item. The enabled setting is not
// consulted: while sound is off the button is hidden with its row, but a direct call still plays.
void SoundSettingsSection::previewSound()
{
    // Whether or not the name is known, nothing else is heard: no bell for a missing sound.
    if (m_player)
        m_player->play(toRaw(m_model.selectedSound()));
}

void SoundSettingsSection::onSoundPicked(int index)
{
    // The index is checked against the list before use, so -1, Qt's value for no item, leaves the
    // model untouched.
    const QList<CompletionSound> sounds = allCases<CompletionSound>();
    if (index < 0 || index >= sounds.size())
        return;
    // Picking the current sound again causes no model update.
    if (sounds.at(index) != m_model.selectedSound())
        m_model.updateSelectedSound(sounds.at(index));
    // The combo box has already moved to the picked item; reading the model back makes it show
    // what the model really holds, even if the update did not take effect.
    showSelectedSound();
}

void SoundSettingsSection::showSoundEnabled()
{
    const bool on = m_model.soundEnabled();
    m_switch->setChecked(on);
    m_speakerIcon->setPixmap(
        IconProvider::pixmap(on ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.slash.fill"), 16,
            on ? UiStyle::blue() : UiStyle::secondary(this), devicePixelRatioF()));
    // A layout gives hidden widgets no space, so switching sound off shrinks the box to the switch
    // row.
    m_soundRow->setVisible(on);
    m_descriptionRow->setVisible(on);
}

void SoundSettingsSection::showSelectedSound()
{
    const CompletionSound sound = m_model.selectedSound();
    // indexOf returns -1 for a sound outside the list, and the combo box then shows no selection.
    // The cast narrows Qt's size type to the int that setCurrentIndex takes.
    m_picker->setCurrentIndex(static_cast<int>(allCases<CompletionSound>().indexOf(sound)));
    m_description->setText(description(sound));
}

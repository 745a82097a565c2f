#pragma once

#include <QWidget>

class GeneralSettingsModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class SectionBox;
class SoundPlayer;

// The sound section of the general tab: the completion-sound switch and, while it is on, the
// sound picker with its preview button and the sound's description. Local settings only.
class SoundSettingsSection final : public QWidget {
    Q_OBJECT

public:
    // `player` may be null: the preview then plays nothing.
    SoundSettingsSection(GeneralSettingsModel& model, SoundPlayer* player, QWidget* parent = nullptr);

    SectionBox* section() const { return m_section; }
    QCheckBox* soundSwitch() const { return m_switch; }
    QComboBox* soundPicker() const { return m_picker; }
    QToolButton* previewButton() const { return m_preview; }
    QLabel* descriptionLabel() const { return m_description; }
    QWidget* soundRow() const { return m_soundRow; }
    QWidget* descriptionRow() const { return m_descriptionRow; }

    void previewSound();

private:
    QWidget* buildSwitchRow();
    QWidget* buildSoundRow();
    QWidget* buildDescriptionRow();
    void onSoundPicked(int index);
    void showSoundEnabled();
    void showSelectedSound();

    GeneralSettingsModel& m_model;
    SoundPlayer* m_player;
    SectionBox* m_section;
    QLabel* m_speakerIcon = nullptr;
    QCheckBox* m_switch = nullptr;
    QWidget* m_soundRow = nullptr;
    QComboBox* m_picker = nullptr;
    QToolButton* m_preview = nullptr;
    QWidget* m_descriptionRow = nullptr;
    QLabel* m_description = nullptr;
};

#pragma once

#include <QWidget>

class CompositorStatus;
class GeneralSettingsModel;
class QLabel;
class SectionBox;
class SegmentedControl;

// The interface-language and reply-tone sections of the general tab. A pick goes through the
// model's update operation; picking the current value, or a refresh from the model, does
// nothing.
class ReplySettingsPickers final : public QWidget {
    Q_OBJECT

public:
    // `compositor` (borrowed, may be null) serves the tone explanation's popover.
    explicit ReplySettingsPickers(
        GeneralSettingsModel& model, const CompositorStatus* compositor = nullptr, QWidget* parent = nullptr);

    SegmentedControl* languagePicker() const { return m_languagePicker; }
    SegmentedControl* tonePicker() const { return m_tonePicker; }
    SectionBox* languageSection() const { return m_languageSection; }

    void chooseLanguage(int index);
    void chooseReplyTone(int index);

private:
    void retranslate();
    void showLanguage();
    void showTone();

    GeneralSettingsModel& m_model;
    SectionBox* m_languageSection;
    SectionBox* m_toneSection;
    QLabel* m_languageLabel;
    QLabel* m_toneLabel;
    SegmentedControl* m_languagePicker;
    SegmentedControl* m_tonePicker;
};

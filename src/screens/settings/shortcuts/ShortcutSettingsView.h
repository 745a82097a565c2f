#pragma once

#include <QWidget>

class FormPage;
class GeneralSettingsModel;
class QLabel;
class SectionBox;
class SegmentedControl;
class ShortcutDemoView;

// The shortcuts tab: the trigger-key picker with the current shortcut, the three steps of use
// and the running demo. Keys are shown by their Linux names (Alt, Super).
class ShortcutSettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutSettingsView(GeneralSettingsModel& model, QWidget* parent = nullptr);

    SegmentedControl* keyPicker() const { return m_keyPicker; }
    QLabel* badge() const { return m_badge; }
    QLabel* howToLine(int index) const { return m_howTo[index]; }
    ShortcutDemoView* demo() const { return m_demo; }
    SectionBox* demoSection() const { return m_demoSection; }

    // The badge text for a key name in the interface language ("Alt × 2回").
    static QString badgeText(const QString& keyName);

    void chooseTriggerKey(int index);

private:
    QWidget* buildShortcutRows();
    QWidget* buildHowTo();
    void showKey();
    void retranslate();

    GeneralSettingsModel& m_model;
    FormPage* m_form;
    SectionBox* m_shortcutSection;
    SectionBox* m_howToSection;
    SectionBox* m_demoSection;
    SegmentedControl* m_keyPicker = nullptr;
    QLabel* m_pickerTitle = nullptr;
    QLabel* m_currentTitle = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_explanation = nullptr;
    QLabel* m_howTo[3] = {};
    ShortcutDemoView* m_demo = nullptr;
};

#pragma once

#include <QWidget>

class GeneralSettingsModel;
class QLabel;
class QPlainTextEdit;
class SectionBox;

// The custom-prompt section of the general tab: the editor, the character counter and the
// footer. Every accepted edit is written and saved at once; an edit that would leave the
// prompt over the limit and longer than before is refused, keeping the editor's undo history.
class PromptEditorSection final : public QWidget {
    Q_OBJECT

public:
    explicit PromptEditorSection(GeneralSettingsModel& model, QWidget* parent = nullptr);

    SectionBox* section() const { return m_section; }
    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* counter() const { return m_counter; }

    // Accepts or refuses the editor's text after a user edit; true when accepted.
    bool setCustomPrompt(const QString& edited);

private:
    void onEdited();
    // Puts `previous` back after a refused edit, keeping the editor's undo history.
    void refuseEdit(const QString& previous);
    void showPrompt();
    void showCount();
    void retranslate();

    GeneralSettingsModel& m_model;
    SectionBox* m_section;
    QPlainTextEdit* m_editor;
    QLabel* m_counter;
    // Set while the editor is written from the model, so that the write is not taken as an edit.
    bool m_applying = false;
};

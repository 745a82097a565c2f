#pragma once

#include "services/TeamData.h"

#include <QWidget>

#include <optional>

class BusyButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TeamService;

// The administrators' editor of the team's shared prompt, which every member's reply requests
// carry ahead of the member's own instruction. The text is saved as typed, with no limit and
// no trimming; an empty text removes the shared prompt. A failed save says why under the box
// (until the next press) and re-enables Save.
//
// Several administrators may edit at once: the editor follows the stored prompt while the user
// has no unsaved edit, and when the prompt changes under an edit the edit stays, the box shows
// the other administrator's text and offers to load it, so that a save never replaces a prompt
// the user has not seen.
class TeamCustomPromptView final : public QWidget {
    Q_OBJECT

public:
    // The service must outlive the view. The editor starts with the team's stored prompt.
    TeamCustomPromptView(TeamData team, TeamService& teamService, QWidget* parent = nullptr);

    // A newer team from the listener. Later edits are compared with its prompt; the editor
    // shows a changed prompt unless the user has an unsaved edit, which is kept beside the
    // notice of the change.
    void setTeam(const TeamData& team);

    bool hasChanges() const { return m_hasChanges; }
    bool isSaving() const { return m_isSaving; }
    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* saveButton() const;
    QLabel* errorLabel() const { return m_error; }
    // Shown while an unsaved edit stands against a prompt that another administrator stored.
    QWidget* changedNotice() const { return m_changed; }
    QLabel* changedPromptLabel() const { return m_changedPrompt; }
    QPushButton* loadChangedButton() const { return m_loadChanged; }

    void savePrompt();
    // Replaces the unsaved edit with the stored prompt.
    void loadStoredPrompt();

private:
    QString storedPrompt() const { return m_team.customPrompt.value_or(QString()); }
    void trackChanges();
    void refresh();
    void buildChangedNotice(QWidget* parent);

    TeamData m_team;
    TeamService& m_teamService;
    bool m_isSaving = false;
    bool m_hasChanges = false;
    // The stored prompt changed under the current unsaved edit.
    bool m_changedUnderEdit = false;
    // The text of the save in flight: its own echo from the listener is no one else's change.
    std::optional<QString> m_savingText;

    QPlainTextEdit* m_editor;
    BusyButton* m_save;
    QLabel* m_error;
    QWidget* m_changed = nullptr;
    QLabel* m_changedText = nullptr;
    QLabel* m_changedPrompt = nullptr;
    QPushButton* m_loadChanged = nullptr;
};

#pragma once

#include "services/TeamData.h"

#include <QWidget>

class BusyButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TeamService;

// The administrators' editor of the team's shared prompt, which every member's reply requests
// carry ahead of the member's own instruction. The text is saved as typed, with no limit and
// no trimming; an empty text removes the shared prompt. A failed save says why under the box
// and re-enables Save.
class TeamCustomPromptView final : public QWidget {
    Q_OBJECT

public:
    // The service must outlive the view. The editor starts with the team's stored prompt.
    TeamCustomPromptView(TeamData team, TeamService& teamService, QWidget* parent = nullptr);

    // A newer team from the listener: later edits are compared with its prompt, but the text
    // in the editor stays as it is.
    void setTeam(const TeamData& team);

    bool hasChanges() const { return m_hasChanges; }
    bool isSaving() const { return m_isSaving; }
    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* saveButton() const;
    QLabel* errorLabel() const { return m_error; }

    void savePrompt();

private:
    QString storedPrompt() const { return m_team.customPrompt.value_or(QString()); }
    void trackChanges();
    void refresh();

    TeamData m_team;
    TeamService& m_teamService;
    bool m_isSaving = false;
    bool m_hasChanges = false;

    QPlainTextEdit* m_editor;
    BusyButton* m_save;
    QLabel* m_error;
};

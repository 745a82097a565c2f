#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class Spinner;
class TeamService;

// The team-creation form of the no-team stack: a name and the create button. The name is sent
// as typed; the service trims it and refuses what is left empty.
class CreateTeamView final : public QWidget {
    Q_OBJECT

public:
    // The service must outlive the view.
    explicit CreateTeamView(TeamService& teamService, QWidget* parent = nullptr);

    // Spaces and tabs at both ends (line breaks are not trimmed), as the service trims.
    static QString trimmedName(const QString& name);

    bool isCreating() const { return m_isCreating; }
    QLineEdit* nameField() const { return m_name; }
    QPushButton* createButton() const { return m_create; }
    QLabel* errorLabel() const { return m_error; }

    void createTeam();

private:
    void refresh();

    TeamService& m_teamService;
    bool m_isCreating = false;
    QLineEdit* m_name;
    QPushButton* m_create;
    Spinner* m_spinner;
    QLabel* m_error;
};

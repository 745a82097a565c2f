#pragma once

#include <QPointer>
#include <QWidget>

class BusyButton;
class QLabel;
class QMessageBox;
class QPushButton;
class TeamService;

// The leave box every member sees. Leaving is asked for first (Cancel is the default
// answer); a refusal, such as the last administrator leaving, is shown under the row and the
// user stays in the team. On success the team tab moves to its no-team screen.
class LeaveTeamView final : public QWidget {
    Q_OBJECT

public:
    // The service must outlive the view.
    explicit LeaveTeamView(TeamService& teamService, QWidget* parent = nullptr);

    bool isLeaving() const { return m_isLeaving; }
    QPushButton* leaveButton() const;
    QLabel* errorLabel() const { return m_error; }
    // The open question, if any.
    QMessageBox* confirmation() const;

    void confirmLeave();
    void leaveTeam();

private:
    void refresh();

    TeamService& m_teamService;
    bool m_isLeaving = false;
    BusyButton* m_leave;
    QLabel* m_error;
    QPointer<QMessageBox> m_confirmation;
};

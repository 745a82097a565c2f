#pragma once

#include "services/DissolveTeamResult.h"

#include <QPointer>
#include <QWidget>

class BusyButton;
class QLabel;
class QMessageBox;
class QPushButton;
class TeamService;

// The dissolve box of the team's primary administrator. Dissolving is asked for first
// (Cancel is the default answer); the cloud side then removes every member and sends them a
// notice. The button follows the team service's shared loading flag.
class DissolveTeamView final : public QWidget {
    Q_OBJECT

public:
    // The service must outlive the view.
    explicit DissolveTeamView(TeamService& teamService, QWidget* parent = nullptr);

    bool isDissolved() const { return m_isDissolved; }
    QPushButton* dissolveButton() const;
    QLabel* errorLabel() const { return m_error; }
    // The open question, if any.
    QMessageBox* confirmation() const;

    void confirmDissolve();
    void dissolveTeam();

    // The result's message: every notice queued, the members left without one, or that the
    // answer did not say (never a claim that everyone was told when that is not known).
    static QString resultMessage(const DissolveTeamResult& result);

private:
    void refresh();

    TeamService& m_teamService;
    bool m_isDissolved = false;
    BusyButton* m_dissolve;
    QLabel* m_warning;
    QLabel* m_error;
    QPointer<QMessageBox> m_confirmation;
};

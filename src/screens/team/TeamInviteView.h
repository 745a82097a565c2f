#pragma once

#include "services/TeamRole.h"

#include <QPointer>
#include <QWidget>

class BusyButton;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class SegmentedControl;
class TeamService;

// The invitation box of an administrator: an address, the role the invited person gets, and
// the send button. The address is sent as typed; the service makes every check (and compares
// addresses exactly). A sent invitation clears the box and opens a short notice.
class TeamInviteView final : public QWidget {
    Q_OBJECT

public:
    // The service must outlive the view.
    explicit TeamInviteView(TeamService& teamService, QWidget* parent = nullptr);

    TeamRole selectedRole() const { return m_selectedRole; }
    void setSelectedRole(TeamRole role);
    bool isInviting() const { return m_isInviting; }

    QLineEdit* emailField() const { return m_email; }
    SegmentedControl* rolePicker() const { return m_rolePicker; }
    QPushButton* sendButton() const;
    QLabel* adminNote() const { return m_adminNote; }
    QLabel* errorLabel() const { return m_error; }
    // The notice of a sent invitation while it is open.
    QMessageBox* successDialog() const;

    void sendInvitation();

private:
    void refresh();
    void showSuccessDialog();

    TeamService& m_teamService;
    TeamRole m_selectedRole = TeamRole::member;
    bool m_isInviting = false;

    QLineEdit* m_email;
    SegmentedControl* m_rolePicker;
    BusyButton* m_send;
    QLabel* m_adminNote;
    QLabel* m_error;
    QPointer<QMessageBox> m_successDialog;
};

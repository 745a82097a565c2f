#pragma once

#include "services/TeamData.h"

#include <QFrame>

class QAction;
class QLabel;
class QToolButton;
class TeamService;

// One member of the team: role symbol, e-mail (from the member documents the team service
// loads), the mark on the viewer's own row, the role, and for an administrator viewing
// someone else the menu to promote, demote or remove. Menu actions run at once, without
// confirmation; their outcome arrives through the team listener and failures are dropped.
class MemberRow final : public QFrame {
    Q_OBJECT

public:
    // The service must outlive the row.
    MemberRow(
        QString memberId, TeamData team, QString currentUserId, TeamService& teamService, QWidget* parent = nullptr);

    const QString& memberId() const { return m_memberId; }
    void setValues(const TeamData& team, const QString& currentUserId);

    bool isMemberAdmin() const { return m_team.isAdmin(m_memberId); }
    bool isOwnRow() const { return m_memberId == m_currentUserId; }
    bool showsMenu() const { return m_team.isAdmin(m_currentUserId) && !isOwnRow(); }
    bool isProcessing() const { return m_isProcessing; }

    QLabel* nameLabel() const { return m_name; }
    QLabel* ownMark() const { return m_ownMark; }
    QLabel* roleLabel() const { return m_role; }
    QToolButton* menuButton() const { return m_menuButton; }
    // The entries the menu offers now (visible ones only).
    QAction* promoteAction() const { return m_promote; }
    QAction* demoteAction() const { return m_demote; }
    QAction* removeAction() const { return m_remove; }

    void promote();
    void demote();
    void remove();
    // The member's e-mail, or the loading text while their document is not loaded.
    void refreshName();

private:
    void run(int operation);
    void refresh();

    QString m_memberId;
    TeamData m_team;
    QString m_currentUserId;
    TeamService& m_teamService;
    bool m_isProcessing = false;

    QLabel* m_symbol;
    QLabel* m_name;
    QLabel* m_ownMark;
    QLabel* m_role;
    QToolButton* m_menuButton;
    QAction* m_promote;
    QAction* m_demote;
    QAction* m_remove;
};

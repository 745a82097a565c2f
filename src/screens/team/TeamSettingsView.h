#pragma once

#include "screens/team/TeamScreenServices.h"
#include "screens/team/TeamTabScreen.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class CreateTeamView;
class DissolveTeamView;
class LeaveTeamView;
class NoTeamView;
class PendingInvitationsView;
class QScrollArea;
class QVBoxLayout;
class TeamCustomPromptView;
class TeamInfoView;
class TeamInviteView;
class TeamLogoView;
class TeamMembersView;
class TeamUsageStatsView;

// The settings window's team tab. It keeps no data: every publication of the user, team or
// invitation service chooses one of four screens again (loading, login required, the team
// stack, the no-team stack). A stack that stays on screen is updated in place, so what its
// boxes hold (an open rename editor, an error text) survives the listener's updates; the two
// stacks are also kept, hidden, while the loading screen stands in for them.
class TeamSettingsView final : public QWidget {
    Q_OBJECT

public:
    // The shared services.
    explicit TeamSettingsView(QWidget* parent = nullptr);
    // The services must outlive the view.
    explicit TeamSettingsView(TeamScreenServices services, QWidget* parent = nullptr);

    TeamTabScreen screen() const { return m_screen; }
    // The boxes of the team stack for the viewer's role, those not built yet included.
    QList<TeamBox> teamBoxes() const { return m_teamBoxes; }

    // The parts on screen, for tests and screenshots (null when not shown).
    QWidget* currentScreenWidget() const;
    TeamLogoView* logoView() const;
    TeamInfoView* infoView() const;
    TeamMembersView* membersView() const;
    TeamUsageStatsView* usageStatsView() const;
    TeamInviteView* inviteView() const;
    TeamCustomPromptView* customPromptView() const;
    LeaveTeamView* leaveView() const;
    DissolveTeamView* dissolveView() const;
    PendingInvitationsView* pendingInvitationsView() const;
    CreateTeamView* createTeamView() const;
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    void refresh();
    void showTeamStack(const TeamData& team, const UserData& user);
    // Builds one box of the team stack and keeps it in its member.
    QWidget* buildBox(TeamBox box, const TeamData& team, const UserData& user);
    QWidget* boxWidget(TeamBox box) const;
    void forgetBox(TeamBox box);
    // Brings the stack to `boxes`: the boxes a changed role no longer has go, the new ones come
    // in at their places, and every other box stays as it is, with what is typed in it.
    void changeBoxes(const QList<TeamBox>& boxes, const TeamData& team, const UserData& user);
    void showNoTeamStack();
    void dropTeamStack();
    void dropNoTeamStack();
    void showOnly(QWidget* screen);
    // Remembers the focus when `screen`, about to go, has it; restoreFocus() puts it back into
    // the stack shown next.
    void noteFocusLeaving(QWidget* screen);
    void restoreFocus(QWidget* stack);
    void restoreScrollAfterLoading();

    TeamScreenServices m_services;
    TeamTabScreen m_screen = TeamTabScreen::loading;
    QScrollArea* m_scroll;
    QVBoxLayout* m_layout;

    QPointer<QWidget> m_statusScreen;
    TeamTabScreen m_statusKind = TeamTabScreen::loading;

    QPointer<QWidget> m_teamStack;
    // Where the user was in the team stack when an operation's loading screen replaced it.
    std::optional<int> m_scrollBeforeLoading;
    // The focus was in a stack that the loading screen replaced (and where exactly).
    bool m_hadFocus = false;
    QPointer<QWidget> m_focusBeforeLoading;
    QString m_teamStackTeamId;
    QList<TeamBox> m_teamBoxes;
    QPointer<TeamLogoView> m_logo;
    QPointer<TeamInfoView> m_info;
    QPointer<TeamMembersView> m_members;
    QPointer<TeamUsageStatsView> m_usageStats;
    QPointer<TeamInviteView> m_invite;
    QPointer<TeamCustomPromptView> m_prompt;
    QPointer<LeaveTeamView> m_leave;
    QPointer<DissolveTeamView> m_dissolve;

    QPointer<QWidget> m_noTeamStack;
    QPointer<NoTeamView> m_noTeam;
    QPointer<PendingInvitationsView> m_pending;
    QPointer<CreateTeamView> m_create;
};

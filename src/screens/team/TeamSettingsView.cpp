/*
 * Shows one screen at a time in a scroll area: a status screen, the stack of team boxes, or the
 * stack for a user without a team. The service signals all lead to refresh(), which picks the
 * screen, builds or updates its stack and hides the others through showOnly(). Loading merely
 * hides a stack, so its boxes keep their state; a sign-out, another team or a change between team
 * and no team drops it. Scroll position and keyboard focus are noted when a stack leaves and given
 * back when one returns.
 */
#include "screens/team/TeamSettingsView.h"

#include "screens/team/CreateTeamView.h"
#include "screens/team/DissolveTeamView.h"
#include "screens/team/LeaveTeamView.h"
#include "screens/team/NoTeamView.h"
#include "screens/team/PendingInvitationsView.h"
#include "screens/team/TeamCustomPromptView.h"
#include "screens/team/TeamInfoView.h"
#include "screens/team/TeamInviteView.h"
#include "screens/team/TeamLogoView.h"
#include "screens/team/TeamMembersView.h"
#include "screens/team/TeamStatusScreens.h"
#include "screens/team/TeamStyle.h"
#include "screens/team/TeamUsageStatsView.h"
#include "services/InvitationService.h"
#include "services/TeamService.h"
#include "services/UserService.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

TeamSettingsView::TeamSettingsView(QWidget* parent)
    : TeamSettingsView(TeamScreenServices::shared(), parent)
{
}

TeamSettingsView::TeamSettingsView(TeamScreenServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    TeamStyle::ensureIcons();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A permanent bar keeps short and long screens from switching it on and off, which could
    // change the width left for the boxes.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(16, 16, 16, 16);
    m_layout->setSpacing(16);
    // The stretch has to stay last: each screen is inserted at index 0, above it, and is so pushed
    // to the top.
    m_layout->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll);

    // One operation can lead to several refreshes, so each branch reuses the widgets it already
    // has.
    connect(m_services.user, &UserService::isLoadingChanged, this, &TeamSettingsView::refresh);
    connect(m_services.user, &UserService::currentUserDataChanged, this, &TeamSettingsView::refresh);
    connect(m_services.team, &TeamService::isLoadingChanged, this, &TeamSettingsView::refresh);
    connect(m_services.team, &TeamService::currentTeamChanged, this, &TeamSettingsView::refresh);
    connect(m_services.invitations, &InvitationService::pendingInvitationsChanged, this, &TeamSettingsView::refresh);
    // The signals report later changes only, so the present state is fetched once here.
    refresh();
}

QWidget* TeamSettingsView::currentScreenWidget() const
{
    switch (m_screen) {
    case TeamTabScreen::team:
        return m_teamStack;
    case TeamTabScreen::noTeam:
        return m_noTeamStack;
    default:
        return m_statusScreen;
    }
}

// Box pointers are cleared as soon as their box or stack is dropped, so callers of this and the
// following accessors must expect null.
TeamLogoView* TeamSettingsView::logoView() const
{
    return m_logo;
}

TeamInfoView* TeamSettingsView::infoView() const
{
    return m_info;
}

TeamMembersView* TeamSettingsView::membersView() const
{
    return m_members;
}

TeamUsageStatsView* TeamSettingsView::usageStatsView() const
{
    return m_usageStats;
}

TeamInviteView* TeamSettingsView::inviteView() const
{
    return m_invite;
}

TeamCustomPromptView* TeamSettingsView::customPromptView() const
{
    return m_prompt;
}

LeaveTeamView* TeamSettingsView::leaveView() const
{
    return m_leave;
}

DissolveTeamView* TeamSettingsView::dissolveView() const
{
    return m_dissolve;
}

PendingInvitationsView* TeamSettingsView::pendingInvitationsView() const
{
    return m_pending;
}

CreateTeamView* TeamSettingsView::createTeamView() const
{
    return m_create;
}

// Brings the view in line with the services. The scroll position is noted only by the first
// refresh of a loading phase, while the stack is still visible; later ones would read the position
// of the loading screen.
void TeamSettingsView::refresh()
{
    const std::optional<UserData>& user = m_services.user->currentUserData();
    const std::optional<TeamData>& team = m_services.team->currentTeam();
    m_screen = chooseTeamTabScreen(m_services.user->isLoading(), m_services.team->isLoading(), user, team);
    switch (m_screen) {
    case TeamTabScreen::loading:
    case TeamTabScreen::loginRequired:
        // The stacks wait, hidden, behind the loading screen; after a sign-out they go.
        if (m_screen == TeamTabScreen::loginRequired) {
            // Nothing of the signed-out user's boxes or scroll position may carry over to the next
            // sign-in.
            dropTeamStack();
            dropNoTeamStack();
            m_scrollBeforeLoading.reset();
        } else if (m_teamStack && m_teamStack->isVisible() && !m_scrollBeforeLoading) {
            // The short loading screen lets the scroll area fall back to the top.
            m_scrollBeforeLoading = m_scroll->verticalScrollBar()->value();
        }
        // A repeated refresh of the same kind keeps the existing widget.
        if (!m_statusScreen || m_statusKind != m_screen) {
            if (m_statusScreen)
                m_statusScreen->deleteLater();
            m_statusScreen = m_screen == TeamTabScreen::loading ? TeamStatusScreens::loading(m_scroll->widget())
                                                                : TeamStatusScreens::loginRequired(m_scroll->widget());
            m_statusKind = m_screen;
            m_layout->insertWidget(0, m_statusScreen);
        }
        showOnly(m_statusScreen);
        return;
    case TeamTabScreen::team:
        dropNoTeamStack();
        // Both values are dereferenced unchecked, so chooseTeamTabScreen() must pick this screen
        // only when user and team are present.
        showTeamStack(*team, *user);
        showOnly(m_teamStack);
        restoreScrollAfterLoading();
        return;
    case TeamTabScreen::noTeam:
        dropTeamStack();
        showNoTeamStack();
        showOnly(m_noTeamStack);
        // The noted position belongs to the team stack and means nothing for this one.
        m_scrollBeforeLoading.reset();
        return;
    }
}

void TeamSettingsView::showTeamStack(const TeamData& team, const UserData& user)
{
    const QList<TeamBox> boxes = teamStackBoxes(team, user.uid);
    // Another team gets fresh boxes, so text typed or dialogs opened for the previous one do not
    // carry over; the same team is updated in place.
    if (m_teamStack && m_teamStackTeamId != team.teamId)
        dropTeamStack();
    if (m_teamStack) {
        // The set of boxes changes first, so the pointers used below match the new list. Logo,
        // info and members are used without a null test and therefore have to be in each list from
        // teamStackBoxes(); the other two may be absent.
        if (m_teamBoxes != boxes)
            changeBoxes(boxes, team, user);
        m_logo->setValues(team, user);
        m_info->setValues(team, user);
        m_members->setValues(team, user);
        if (m_usageStats)
            m_usageStats->setTeam(team);
        if (m_prompt)
            m_prompt->setTeam(team);
        return;
    }
    m_teamBoxes = boxes;
    m_teamStackTeamId = team.teamId;
    // Has to exist before the loop, because buildBox() makes it the parent of each box.
    m_teamStack = new QWidget(m_scroll->widget());
    auto* layout = new QVBoxLayout(m_teamStack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    for (const TeamBox box : boxes)
        layout->addWidget(buildBox(box, team, user));
    m_layout->insertWidget(0, m_teamStack);
}

// Adds and removes single boxes, for instance after a change of role, while the ones in both lists
// keep their widgets and what was typed into them.
void TeamSettingsView::changeBoxes(const QList<TeamBox>& boxes, const TeamData& team, const UserData& user)
{
    auto* layout = static_cast<QVBoxLayout*>(m_teamStack->layout());
    for (const TeamBox box : std::as_const(m_teamBoxes)) {
        if (boxes.contains(box))
            continue;
        QWidget* widget = boxWidget(box);
        // Taken out now, because a widget awaiting deleteLater() would still occupy a place and
        // shift the insertion indices below.
        layout->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
        // Cleared at once so that no refresh reaches a box that only waits for its deletion.
        forgetBox(box);
    }
    // Going from left to right, places 0 to i - 1 are already final when index i is reached. From
    // [logo, info, members, leave] to [logo, info, members, invite, leave], invite is missing at i
    // = 3 and goes in before leave. This needs the shared boxes to have the same order in both
    // lists.
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        if (!m_teamBoxes.contains(boxes[i]))
            layout->insertWidget(static_cast<int>(i), buildBox(boxes[i], team, user));
    }
    // Replaced last, since both loops compare against the old list.
    m_teamBoxes = boxes;
}

// Creates a box and records it in its member pointer; placing it in the layout is left to the
// caller.
QWidget* TeamSettingsView::buildBox(TeamBox box, const TeamData& team, const UserData& user)
{
    switch (box) {
    case TeamBox::logo:
        return m_logo = new TeamLogoView(team, user, *m_services.team, m_services.logoSource, m_teamStack);
    case TeamBox::info:
        return m_info = new TeamInfoView(team, user, *m_services.team, m_teamStack);
    case TeamBox::members:
        return m_members = new TeamMembersView(team, user, *m_services.team, m_teamStack);
    case TeamBox::usageStats:
        return m_usageStats = new TeamUsageStatsView(team, *m_services.team, m_teamStack);
    case TeamBox::invite:
        return m_invite = new TeamInviteView(*m_services.team, m_teamStack);
    case TeamBox::customPrompt:
        return m_prompt = new TeamCustomPromptView(team, *m_services.team, m_teamStack);
    case TeamBox::leave:
        return m_leave = new LeaveTeamView(*m_services.team, m_teamStack);
    case TeamBox::dissolve:
        return m_dissolve = new DissolveTeamView(*m_services.team, m_teamStack);
    }
    // Getting here is undefined behaviour, so a new TeamBox value needs a case here as well as in
    // forgetBox() and boxWidget().
    Q_UNREACHABLE();
}

void TeamSettingsView::forgetBox(TeamBox box)
{
    switch (box) {
    case TeamBox::logo:
        m_logo = nullptr;
        break;
    case TeamBox::info:
        m_info = nullptr;
        break;
    case TeamBox::members:
        m_members = nullptr;
        break;
    case TeamBox::usageStats:
        m_usageStats = nullptr;
        break;
    case TeamBox::invite:
        m_invite = nullptr;
        break;
    case TeamBox::customPrompt:
        m_prompt = nullptr;
        break;
    case TeamBox::leave:
        m_leave = nullptr;
        break;
    case TeamBox::dissolve:
        m_dissolve = nullptr;
        break;
    }
}

QWidget* TeamSettingsView::boxWidget(TeamBox box) const
{
    switch (box) {
    case TeamBox::logo:
        return m_logo;
    case TeamBox::info:
        return m_info;
    case TeamBox::members:
        return m_members;
    case TeamBox::usageStats:
        return m_usageStats;
    case TeamBox::invite:
        return m_invite;
    case TeamBox::customPrompt:
        return m_prompt;
    case TeamBox::leave:
        return m_leave;
    case TeamBox::dissolve:
        return m_dissolve;
    }
    return nullptr;
}

// The stack is built once and then kept, so a refresh caused by a new invitation does not wipe
// what was typed into the create form; only the invitations are set each time.
void TeamSettingsView::showNoTeamStack()
{
    if (!m_noTeamStack) {
        m_noTeamStack = new QWidget(m_scroll->widget());
        auto* layout = new QVBoxLayout(m_noTeamStack);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        m_noTeam = new NoTeamView(m_noTeamStack);
        m_pending = new PendingInvitationsView(*m_services.invitations, *m_services.team, m_noTeamStack);
        m_create = new CreateTeamView(*m_services.team, m_noTeamStack);
        layout->addWidget(m_noTeam);
        layout->addWidget(m_pending);
        layout->addWidget(m_create);
        m_layout->insertWidget(0, m_noTeamStack);
    }
    const QList<InvitationData>& invitations = m_services.invitations->pendingInvitations();
    m_pending->setInvitations(invitations);
    // Without invitations the box is not shown at all, title included.
    m_pending->setVisible(!invitations.isEmpty());
}

void TeamSettingsView::dropTeamStack()
{
    if (m_teamStack) {
        // Noted before hide(), which moves the focus elsewhere.
        noteFocusLeaving(m_teamStack);
        m_teamStack->hide();
        // The refresh may have been set off by a box inside this stack, so the stack must outlive
        // the current call.
        m_teamStack->deleteLater();
    }
    // The boxes are children of the stack and are deleted with it. Their pointers are cleared now,
    // because the objects themselves live on until the event loop runs.
    m_teamStack = nullptr;
    m_logo = nullptr;
    m_info = nullptr;
    m_members = nullptr;
    m_usageStats = nullptr;
    m_invite = nullptr;
    m_prompt = nullptr;
    m_leave = nullptr;
    m_dissolve = nullptr;
    m_teamStackTeamId.clear();
    m_teamBoxes.clear();
}

void TeamSettingsView::dropNoTeamStack()
{
    if (m_noTeamStack) {
        noteFocusLeaving(m_noTeamStack);
        m_noTeamStack->hide();
        m_noTeamStack->deleteLater();
    }
    m_noTeamStack = nullptr;
    m_noTeam = nullptr;
    m_pending = nullptr;
    m_create = nullptr;
}

void TeamSettingsView::restoreScrollAfterLoading()
{
    if (!m_scrollBeforeLoading)
        return;
    const int value = *m_scrollBeforeLoading;
    // Used up here, so each loading phase restores once and later refreshes leave the user's own
    // scrolling alone.
    m_scrollBeforeLoading.reset();
    // The stack's height reaches the scroll bar's range only once the layout has run.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // With the bar as context the call is cancelled if the bar is destroyed first, and setValue()
    // clamps the value if the content has become shorter.
    QTimer::singleShot(0, bar, [bar, value] { bar->setValue(value); });
}

void TeamSettingsView::showOnly(QWidget* screen)
{
    for (QWidget* candidate : { m_statusScreen.data(), m_teamStack.data(), m_noTeamStack.data() }) {
        if (!candidate)
            continue;
        if (candidate != screen)
            noteFocusLeaving(candidate);
        candidate->setVisible(candidate == screen);
    }
    // The status screen gets no focus back; the note waits until a stack is shown again.
    if (screen && screen != m_statusScreen)
        restoreFocus(screen);
}

// Records the focus only if it lies inside a visible screen that is about to go. Otherwise an
// earlier note stays, so the widget noted when loading began is still known when the stack
// returns.
void TeamSettingsView::noteFocusLeaving(QWidget* screen)
{
    QWidget* focus = QApplication::focusWidget();
    if (screen->isVisible() && focus && screen->isAncestorOf(focus)) {
        m_hadFocus = true;
        m_focusBeforeLoading = focus;
    }
}

void TeamSettingsView::restoreFocus(QWidget* stack)
{
    if (!m_hadFocus)
        return;
    // Used up first, so one note moves the focus at most once and later refreshes do not pull it
    // away from the user.
    m_hadFocus = false;
    // Hiding the focused box threw the focus onto the tab bar; the user goes on where they were,
    // or (the box went with the operation, as creating a team takes the form away) at the start
    // of what replaced it.
    const auto takesFocus = [stack](QWidget* widget) {
        // isVisibleTo() ignores whether the stack's own parents are shown, so the choice also
        // works while the whole view is hidden. The ancestor test rejects a widget of a dropped
        // stack that is still awaiting deletion.
        return widget && stack->isAncestorOf(widget) && widget->isVisibleTo(stack) && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus);
    };
    QWidget* target = m_focusBeforeLoading;
    if (!takesFocus(target)) {
        target = nullptr;
        // The focus chain is a ring through the whole window: the walk ends on coming back to the
        // stack, and takesFocus() passes over widgets outside it.
        for (QWidget* next = stack->nextInFocusChain(); next && next != stack; next = next->nextInFocusChain()) {
            if (takesFocus(next)) {
                target = next;
                break;
            }
        }
    }
    m_focusBeforeLoading.clear();
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

// Two administrators of one team, each with their own app and team tab, on one quibly-server:
// the shared prompt one of them saves shows in the other's box, and an edit the other has not
// saved yet is neither replaced nor allowed to overwrite the new prompt unseen.
#include "support/server/ServerTestSupport.h"
#include "support/services/RemoteApp.h"

#include "common/LocalizationService.h"
#include "screens/team/TeamCustomPromptView.h"
#include "screens/team/TeamSettingsView.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TestUtils::await;
using TestUtils::waitUntil;

std::unique_ptr<TeamSettingsView> teamTab(RemoteApp& app)
{
    TeamScreenServices services;
    services.team = &app.team;
    services.user = &app.users;
    services.invitations = &app.invitations;
    services.logoSource = TeamLogoSource(&app.cloud->storage());
    auto tab = std::make_unique<TeamSettingsView>(services);
    tab->show();
    return tab;
}

void save(TeamCustomPromptView& view, const QString& text)
{
    view.editor()->setPlainText(text);
    ASSERT_TRUE(view.saveButton()->isEnabled());
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view.isSaving(); }));
    ASSERT_FALSE(view.hasChanges());
}

TEST(TeamPromptAcrossAppsTest, AnotherAdministratorsPromptShowsAndNeverGoesUnseen)
{
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    ServerTestSupport::TestServer server(ServerTestSupport::roomyLimits(),
        ServerTestSupport::TestServer::Database::fresh, cloud::local::AccessRules::Mode::app);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    RemoteApp a(url, QStringLiteral("a@example.com"));
    RemoteApp b(url, QStringLiteral("b@example.com"));
    a.signUp();
    b.signUp();
    await(a.team.createTeam(QStringLiteral("Sales")));
    ASSERT_TRUE(waitUntil([&] { return a.team.currentTeam().has_value(); }));
    await(a.team.inviteMember(b.email(), TeamRole::admin));
    ASSERT_TRUE(waitUntil([&] { return b.invitations.pendingInvitations().size() == 1; }));
    await(b.invitations.acceptInvitation(b.invitations.pendingInvitations().first()));
    b.team.startListening(a.team.currentTeam()->teamId);
    ASSERT_TRUE(waitUntil([&] { return b.team.currentTeam().has_value(); }));

    const auto tabA = teamTab(a);
    const auto tabB = teamTab(b);
    ASSERT_TRUE(waitUntil([&] { return tabA->customPromptView() && tabB->customPromptView(); }));
    TeamCustomPromptView& viewA = *tabA->customPromptView();
    TeamCustomPromptView& viewB = *tabB->customPromptView();

    // Without an edit of A's own, B's saved prompt simply shows.
    save(viewB, QStringLiteral("B's words"));
    ASSERT_TRUE(waitUntil([&] { return viewA.editor()->toPlainText() == QStringLiteral("B's words"); }));
    EXPECT_FALSE(viewA.saveButton()->isEnabled());
    EXPECT_TRUE(viewA.changedNotice()->isHidden());
    // B's own echo is no change by someone else.
    EXPECT_TRUE(viewB.changedNotice()->isHidden());

    // A is typing when B saves again: A's text stays, and A is shown what B stored.
    viewA.editor()->setPlainText(QStringLiteral("B's words\nA's line"));
    save(viewB, QStringLiteral("B's second words"));
    ASSERT_TRUE(waitUntil([&] { return viewA.changedNotice()->isVisibleTo(&viewA); }));
    EXPECT_EQ(viewA.editor()->toPlainText(), QStringLiteral("B's words\nA's line"));
    EXPECT_EQ(viewA.changedPromptLabel()->text(), QStringLiteral("B's second words"));
    EXPECT_TRUE(viewA.saveButton()->isEnabled());

    // A takes B's text and adds to it; B's box, with no edit, follows.
    QTest::mouseClick(viewA.loadChangedButton(), Qt::LeftButton);
    EXPECT_EQ(viewA.editor()->toPlainText(), QStringLiteral("B's second words"));
    EXPECT_TRUE(viewA.changedNotice()->isHidden());
    EXPECT_FALSE(viewA.saveButton()->isEnabled());
    save(viewA, QStringLiteral("B's second words\nA's line"));
    ASSERT_TRUE(
        waitUntil([&] { return viewB.editor()->toPlainText() == QStringLiteral("B's second words\nA's line"); }));
    EXPECT_EQ(b.team.currentTeam()->customPrompt, QStringLiteral("B's second words\nA's line"));
    EXPECT_TRUE(viewA.changedNotice()->isHidden());
    EXPECT_TRUE(viewB.changedNotice()->isHidden());
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
}

} // namespace

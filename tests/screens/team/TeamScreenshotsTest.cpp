/*
 * Renders the team tab, its member menu and its dialogs to PNG files through the real widgets, in
 * a world that holds three accounts and one team with a long mixed-script name. SetUp stores that
 * team as its administrator; a test then signs in as the viewer it needs, builds the tab, drives
 * it by direct calls and hands widgets to save() or saveImage(). Both end in saveImage(), which
 * forms the file name from a short name and the language tag, so short names must differ across
 * the tests. Service results arrive through the event loop, which is why tests wait before they
 * grab.
 */
#include "support/screens/TeamScreenWorld.h"

#include "common/LocalizationService.h"

#include "screens/team/DissolveTeamView.h"
#include "screens/team/LeaveTeamView.h"
#include "screens/team/MemberRow.h"
#include "screens/team/TeamCustomPromptView.h"
#include "screens/team/TeamInfoView.h"
#include "screens/team/TeamInviteView.h"
#include "screens/team/TeamLogoView.h"
#include "screens/team/TeamMembersView.h"
#include "screens/team/TeamSettingsView.h"
#include "support/Screenshots.h"
#include "ui/IconProvider.h"
#include "ui/QtTranslations.h"

#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

// Pictures of the team tab's screens in the three languages, for a person to look at (glyphs,
// clipping, layout). The test checks only that each picture was written and is not blank.
namespace {

using namespace TeamScreenTest;
using TestUtils::waitUntil;

// The parameter is the interface language, so each test body runs once per language, on a fresh
// world.
class TeamScreenshotsTest : public ::testing::TestWithParam<AppLanguage> {
protected:
    void SetUp() override
    {
        IconProvider::setThemeLookupEnabled(false);
        LocalizationService::shared().setCurrentLanguage(GetParam());
        primary = world.signUp(QStringLiteral("primary@example.com"));
        member = world.signUp(
            QStringLiteral("member.with.a.really.very.long.address.for.layout.checks@subdomain.example.com"));
        loner = world.signUp(QStringLiteral("loner@example.com"));
        world.signIn(primary);
        teamId = world.storeTeam({ primary }, { member },
            QStringLiteral("Quibly 開発チーム — Customer Support and Sales Operations, Tokyo Office"));
    }
    // The language lives in a shared service that outlasts the fixture, so it goes back to
    // Japanese for whichever test runs next in the process.
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    // The whole tab content at the settings window's width, not only what 500 points show.
    void save(TeamSettingsView& view, const char* name)
    {
        QWidget* content = view.scrollArea()->widget();
        // The height follows the content but is at least 420: a hint of 300 gives 420, one of 1100
        // stays 1100.
        content->resize(600, std::max(content->sizeHint().height(), 420));
        saveImage(content->grab().toImage(), name);
    }

    // ASSERT_TRUE ends this helper alone, not the calling test, so after a failed write the test
    // still goes on to its next picture.
    void saveImage(const QImage& image, const char* name)
    {
        const QString path = QStringLiteral("%1/team-%2-%3.png")
                                 .arg(Screenshots::folder(), QString::fromLatin1(name),
                                     QString::fromLatin1(Screenshots::languageTag(GetParam())));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        EXPECT_TRUE(Screenshots::hasInk(image)) << path.toStdString();
    }

    // The caller owns the tab and drops it at the end of the test body, before the fixture's
    // world, whose services it uses, is destroyed.
    std::unique_ptr<TeamSettingsView> tab()
    {
        auto view = std::make_unique<TeamSettingsView>(world.services());
        view->resize(600, 500);
        view->show();
        return view;
    }

    QTemporaryDir dir;
    // Qt's own dialogs in the language of the picture, as the app has them.
    QtTranslations qtTranslations;
    World world;
    Account primary;
    Account member;
    Account loner;
    QString teamId;
};

TEST_P(TeamScreenshotsTest, LoginRequired)
{
    world.signOut();
    const auto view = tab();
    save(*view, "login-required");
}

TEST_P(TeamScreenshotsTest, NoTeamWithAnInvitation)
{
    world.storeInvitation(loner, teamId, primary);
    world.signInAndLoad(loner);
    const auto view = tab();
    ASSERT_TRUE(waitUntil([&] { return world.invitations.pendingInvitationCount() == 1; }));
    save(*view, "no-team");
}

TEST_P(TeamScreenshotsTest, TeamStackOfTheAdministrator)
{
    world.signInAndLoad(primary);
    const auto view = tab();
    QImage logo(600, 400, QImage::Format_RGB32);
    logo.fill(QColor(255, 149, 0));
    const QString path = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(path));
    view->logoView()->handleImport({ path });
    // The screen is tested first, so logoView() is asked only while the team stack is showing.
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::team && view->logoView()->showsLogo(); }));
    save(*view, "admin");
    view->infoView()->startEditing();
    save(*view, "admin-renaming");

    // The menu is grabbed without being opened, so adjustSize() has to give it the size its
    // entries need.
    QMenu* menu = view->membersView()->rowFor(member.uid)->menuButton()->menu();
    menu->adjustSize();
    saveImage(menu->grab().toImage(), "member-menu");
    // confirmDelete() opens the question and returns without waiting for an answer, which lets the
    // test grab the box and then reject it.
    view->logoView()->confirmDelete();
    QMessageBox* confirmation = view->logoView()->deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    saveImage(confirmation->grab().toImage(), "delete-logo");
    confirmation->reject();
}

TEST_P(TeamScreenshotsTest, ChoosingALogoFile)
{
    world.signInAndLoad(primary);
    const auto view = tab();
    view->logoView()->chooseFile();
    auto* dialog = view->window()->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    // Qt's own dialog, as on a desktop without a native file chooser.
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    saveImage(dialog->grab().toImage(), "logo-file-dialog");
    dialog->reject();
}

TEST_P(TeamScreenshotsTest, InvitingAndTheSharedPrompt)
{
    world.signInAndLoad(primary);
    const auto view = tab();
    TeamInviteView* invite = view->inviteView();
    // This account is already in the team, so the invitation is refused; the wait is therefore for
    // the end of sending, not for a success dialog.
    invite->emailField()->setText(member.email);
    invite->setSelectedRole(TeamRole::admin);
    invite->sendInvitation();
    ASSERT_TRUE(waitUntil([&] { return !invite->isInviting(); }));
    view->customPromptView()->editor()->setPlainText(
        QStringLiteral("敬語で、3文以内。Always sign with the team name; 回复请简洁。"));
    // Scrolled to the two boxes: the administrator's note, a refusal and an edited prompt.
    QWidget* content = view->scrollArea()->widget();
    content->resize(600, std::max(content->sizeHint().height(), 420));
    // Both geometries are relative to the boxes' parent, while grab() takes coordinates of the
    // content. Moving by the parent's position converts them: with a parent at x 20, a box at x 0
    // starts at -16 after the margin and is grabbed from 4.
    const QRect boxes = invite->geometry().united(view->customPromptView()->geometry()).adjusted(-16, -16, 16, 16);
    saveImage(content->grab(boxes.translated(invite->parentWidget()->pos())).toImage(), "invite-and-prompt");

    invite->emailField()->setText(loner.email);
    invite->sendInvitation();
    ASSERT_TRUE(waitUntil([&] { return invite->successDialog() != nullptr; }));
    saveImage(invite->successDialog()->grab().toImage(), "invitation-sent");
    invite->successDialog()->close();
}

TEST_P(TeamScreenshotsTest, LeavingAndDissolving)
{
    // The order matters: the refusal and both rejected questions leave the team as it is, and
    // dissolving comes last because it ends the team.
    world.signInAndLoad(primary);
    const auto view = tab();
    // The only administrator is refused.
    view->leaveView()->leaveTeam();
    ASSERT_TRUE(waitUntil([&] { return view->leaveView()->errorLabel()->isVisible(); }));
    QWidget* content = view->scrollArea()->widget();
    content->resize(600, std::max(content->sizeHint().height(), 420));
    const QRect boxes
        = view->leaveView()->geometry().united(view->dissolveView()->geometry()).adjusted(-16, -16, 16, 16);
    saveImage(
        content->grab(boxes.translated(view->leaveView()->parentWidget()->pos())).toImage(), "leave-and-dissolve");

    view->leaveView()->confirmLeave();
    ASSERT_NE(view->leaveView()->confirmation(), nullptr);
    saveImage(view->leaveView()->confirmation()->grab().toImage(), "leave-question");
    view->leaveView()->confirmation()->reject();

    view->dissolveView()->confirmDissolve();
    ASSERT_NE(view->dissolveView()->confirmation(), nullptr);
    saveImage(view->dissolveView()->confirmation()->grab().toImage(), "dissolve-question");
    view->dissolveView()->confirmation()->reject();

    view->dissolveView()->dissolveTeam();
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notice = view->findChild<QMessageBox*>(QStringLiteral("teamDissolvedNotice"));
        return notice != nullptr;
    }));
    saveImage(notice->grab().toImage(), "dissolved");
    notice->close();
}

TEST_P(TeamScreenshotsTest, TeamStackOfAMember)
{
    world.signInAndLoad(member);
    const auto view = tab();
    save(*view, "member");
}

INSTANTIATE_TEST_SUITE_P(Languages, TeamScreenshotsTest,
    ::testing::Values(AppLanguage::japanese, AppLanguage::english, AppLanguage::chinese),
    [](const ::testing::TestParamInfo<AppLanguage>& info) {
        // The tag becomes the suffix of the test name, so it must be unique among the values and
        // hold only letters, digits and underscores.
        return std::string(Screenshots::languageTag(info.param));
    });

} // namespace

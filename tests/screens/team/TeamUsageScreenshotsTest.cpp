/*
 * Renders the usage statistics view to PNG files, one run per language. The fixture signs up five
 * accounts, stores their counts and puts them in one team; a test then builds the view from a team
 * value and hands it to save, which sizes, shows, grabs and writes it. The two tests differ in
 * whether the members were loaded before the view was built.
 */
#include "support/screens/TeamScreenWorld.h"

#include "common/LocalizationService.h"

#include "screens/team/TeamUsageStatsView.h"
#include "support/Screenshots.h"
#include "ui/IconProvider.h"

#include <QImage>

#include <gtest/gtest.h>

// Pictures of the team's usage statistics in the three languages, for a person to look at
// (tiles, chart, ranking symbols, long addresses). The test checks only that each picture was
// written and is not blank.
namespace {

using namespace TeamScreenTest;

class TeamUsageScreenshotsTest : public ::testing::TestWithParam<AppLanguage> {
protected:
    void SetUp() override
    {
        // Icon lookup and language are set first, so they are already in force when a test
        // constructs its view.
        IconProvider::setThemeLookupEnabled(false);
        LocalizationService::shared().setCurrentLanguage(GetParam());
        primary = world.signUp(QStringLiteral("primary@example.com"));
        // The rows are chosen to strain the layout: two addresses share the name "sam" in
        // different domains, one is very long, and one member has no uses.
        const QList<std::pair<QString, qint64>> others {
            { QStringLiteral("sam@sales.example.com"), 7 },
            { QStringLiteral("member.with.a.really.very.long.address.for.layout.checks@subdomain.example.com"), 3 },
            { QStringLiteral("sam@support.example.com"), 2 },
            { QStringLiteral("newcomer@example.com"), 0 },
        };
        QList<Account> members;
        for (const auto& [email, count] : others) {
            members.append(world.signUp(email));
            setUsage(members.last(), count);
        }
        world.signIn(primary);
        setUsage(primary, 12);
        teamId = world.storeTeam({ primary }, members);
    }
    // The language service is shared by the whole process, so a later test would otherwise inherit
    // the last language.
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    // Updates the counter field alone and waits for the write, so the count is stored before the
    // next step runs.
    void setUsage(const Account& account, qint64 count)
    {
        cloud::FieldUpdates updates;
        updates.insert(UserData::Key::usageCount, count);
        await(world.db().updateDocument(TeamTest::Collection::users, account.uid, updates));
    }

    // At the width the team tab gives its boxes.
    void save(TeamUsageStatsView& view, const char* name)
    {
        view.resize(568, view.sizeHint().height());
        view.show();
        const QImage image = view.grab().toImage();
        const QString path = QStringLiteral("%1/team-%2-%3.png")
                                 .arg(Screenshots::folder(), QString::fromLatin1(name),
                                     QString::fromLatin1(Screenshots::languageTag(GetParam())));
        // A failed ASSERT leaves save, not the calling test; it skips the ink check for a picture
        // that was not written.
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        EXPECT_TRUE(Screenshots::hasInk(image)) << path.toStdString();
    }

    World world;
    Account primary;
    QString teamId;
};

TEST_P(TeamUsageScreenshotsTest, FiveMembers)
{
    // Loading has to come first: the next line dereferences the current team.
    world.signInAndLoad(primary);
    TeamUsageStatsView view(*world.team.currentTeam(), world.team);
    save(view, "usage");
}

TEST_P(TeamUsageScreenshotsTest, NoMemberLoadedYet)
{
    // There is no signInAndLoad here. The team is read straight from the store, so the view has a
    // team but no loaded member documents to count.
    TeamUsageStatsView view(*world.storedTeam(teamId), world.team);
    save(view, "usage-empty");
}

// The language tag becomes the end of the test's name, where GoogleTest accepts letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Languages, TeamUsageScreenshotsTest,
    ::testing::Values(AppLanguage::japanese, AppLanguage::english, AppLanguage::chinese),
    [](const ::testing::TestParamInfo<AppLanguage>& info) {
        return std::string(Screenshots::languageTag(info.param));
    });

} // namespace

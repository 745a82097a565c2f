/*
 * Runs the same checks over a table with one case per user setting, so a new setting is covered by
 * adding a row. Each case hides the setting's type behind functions that set, update and compare
 * its value. The tests follow that value from one AppState through the settings file, and through
 * the user document, into a second AppState. They also compare the table with the application's
 * own list of settings and check which updates write to the document.
 */
#include "app/UserSettings.h"
#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/network/NetworkService.h"
#include "services/UserData.h"

#include "support/AppStateTestSupport.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One setting with a value other than its default, reached through the generic operations
// only, as the widget of a new setting would.
struct SettingCase {
    QString name;
    bool synced = false;
    bool writtenAlone = false;
    QString documentField;
    std::function<void(AppState&)> set;
    std::function<void(AppState&)> update;
    std::function<bool(const AppState&)> holdsValue;
};

// The lambdas copy the value but hold the key by reference, so the key must outlive the case. T is
// deduced from both arguments, which means the value must have exactly the key's type.
template <typename T> SettingCase caseOf(const UserSettingKey<T>& key, T value)
{
    // With the default as value, holdsValue would be true for an untouched state and the round
    // trips would prove nothing.
    EXPECT_FALSE(value == key.local.defaultValue) << key.name().toStdString();
    return {
        key.name(),
        key.isSynced(),
        !key.singleWriteLogLabel.isEmpty(),
        key.documentField,
        [&key, value](AppState& state) { state.setSetting(key, value); },
        [&key, value](AppState& state) { state.updateSetting(key, value); },
        [&key, value](const AppState& state) { return state.setting(key) == value; },
    };
}

// Keep the order of UserSettings::rows(), since the lists of names are compared position by
// position. The comma inside a name and the line break in the prompt are there to catch storage
// that splits or trims text.
QList<SettingCase> everySetting()
{
    return {
        caseOf(UserSettings::selectedLanguage, AppLanguage::english),
        caseOf(UserSettings::replyTone, QStringLiteral("casual")),
        caseOf(UserSettings::userNames, QStringList { QStringLiteral("Taro"), QStringLiteral("山田, 太郎") }),
        caseOf(UserSettings::customPrompt, QStringLiteral("敬語で\n短く")),
        caseOf(UserSettings::triggerKey, TriggerKey::option),
        caseOf(UserSettings::soundEnabled, false),
        caseOf(UserSettings::selectedSound, CompletionSound::hero),
    };
}

class UserSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The state gets plain pointers to the settings and to the fixture's members, so the settings
    // passed in must outlive the returned object.
    std::unique_ptr<AppState> make(AppSettings& settings)
    {
        AppDependencies deps;
        deps.settings = &settings;
        deps.environmentApiKey = QStringLiteral("AIzaTEST-settings");
        deps.accounts = &accounts;
        deps.network = &network;
        auto state = std::make_unique<AppState>(std::move(deps));
        // Lets work queued during construction run before the test starts. Several passes also
        // reach events that were posted while an earlier pass was being handled.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return state;
    }

    QString path(const QString& name) const { return dir.filePath(name + QStringLiteral(".ini")); }

    QTemporaryDir dir;
    AccountsGatewayFake accounts;
    NetworkService network { NetworkService::Monitoring::manual };
    TelemetryCapture telemetry;
};

} // namespace

TEST_F(UserSettingsTest, EverySettingHasACase)
{
    QStringList rows;
    for (const UserSettingRow& row : UserSettings::rows())
        rows.append(row.name);
    QStringList cases;
    for (const SettingCase& c : everySetting())
        cases.append(c.name);
    // List equality covers order and count, so a missing, repeated or misplaced case fails too.
    EXPECT_EQ(cases, rows);
}

TEST_F(UserSettingsTest, EverySettingComesBackFromTheFileAndTheDocument)
{
    for (const SettingCase& c : everySetting()) {
        SCOPED_TRACE(c.name.toStdString());
        // The gateway is shared by all rounds of the loop; without this the size check below would
        // count the previous setting's write.
        accounts.fieldWrites.clear();

        // A write is announced once, under its name.
        AppSettings file(path(c.name));
        auto edited = make(file);
        QSignalSpy changes(edited.get(), &AppState::settingChanged);
        c.set(*edited);
        // Setting the same value again must stay silent, hence one signal for two calls.
        c.set(*edited);
        ASSERT_EQ(changes.count(), 1);
        EXPECT_EQ(changes.at(0).at(0).toString(), c.name);
        edited->saveSettings();

        // The next start reads it back from the file.
        const QString copy = path(c.name + QStringLiteral("-copy"));
        // The first state is still open on the original file. Reading a copy shows that the value
        // had really reached the disk after saveSettings().
        ASSERT_TRUE(QFile::copy(file.fileName(), copy));
        AppSettings reopened(copy);
        EXPECT_TRUE(c.holdsValue(*make(reopened)));

        // Another device takes it from the document as the user service decodes it.
        TestUtils::await(edited->saveAllSettingsToCloud());
        ASSERT_EQ(accounts.fieldWrites.size(), 1);
        const cloud::FieldUpdates& written = accounts.fieldWrites.first().first;
        // A synced setting must appear under its field name. One that is not synced must be
        // absent, and an empty field name counts as absent.
        EXPECT_EQ(written.contains(c.documentField) && !c.documentField.isEmpty(), c.synced);
        // Starts from a complete encoded user and lays the written fields over it, since the
        // update holds fields rather than a whole record. Decoding the result shows that the
        // written form can be read back.
        cloud::ValueMap document = UserData(QStringLiteral("uid-1"), QStringLiteral("a@example.com")).encode();
        for (auto field = written.begin(); field != written.end(); ++field)
            document.insert(field.key(), field.value().value());
        RecordDecodeError error;
        const std::optional<UserData> record = UserData::decode(document, &error);
        ASSERT_TRUE(record) << error.description().toStdString();
        AppSettings otherFile(path(c.name + QStringLiteral("-other")));
        auto other = make(otherFile);
        other->applyUserData(*record);
        // This state began with a file of its own, so a setting that is not synced must still
        // differ from the case's value after the document is applied.
        EXPECT_EQ(c.holdsValue(*other), c.synced);
    }
}

TEST_F(UserSettingsTest, AnUpdateSavesAndWritesTheDocumentOnlyForSettingsWrittenAlone)
{
    for (const bool signedIn : { false, true }) {
        for (const SettingCase& c : everySetting()) {
            SCOPED_TRACE(c.name.toStdString() + (signedIn ? " signed in" : " signed out"));
            // Set before the state is built, so startup already sees the right sign-in status.
            accounts.loggedIn = signedIn;
            accounts.singleWrites.clear();
            accounts.fieldWrites.clear();
            // Separate files for the two sign-in rounds. With a shared one, the signed-in round
            // would load the value saved while signed out, and the update would change nothing.
            AppSettings file(path(c.name + (signedIn ? QStringLiteral("-in") : QStringLiteral("-out"))));
            auto state = make(file);
            c.update(*state);

            // No saveSettings() call comes before this copy: updateSetting has to save by itself,
            // signed in or not.
            const QString copy = file.fileName() + QStringLiteral(".copy.ini");
            ASSERT_TRUE(QFile::copy(file.fileName(), copy));
            AppSettings saved(copy);
            EXPECT_TRUE(c.holdsValue(*make(saved)));
            if (signedIn && c.writtenAlone) {
                ASSERT_EQ(accounts.fieldWrites.size(), 1);
                // The update must carry this one field and no others, so changing one setting
                // can't overwrite the rest of the document.
                EXPECT_EQ(accounts.fieldWrites.first().first.keys(), QStringList { c.documentField });
            } else {
                EXPECT_TRUE(accounts.fieldWrites.isEmpty());
            }
        }
    }
}

/*
 * Tests the custom prompt from keystroke to cloud, with its limit of 300 characters.
 * PromptEditorRules compares the text before and after an edit; PromptEditorSection passes an
 * accepted edit to the model, where it is saved and, when signed in, queued for the cloud. A
 * refused edit must leave the text, the model and the undo history as they were. The fake model
 * counts saves and started cloud writes, which lets the tests show that something did not happen.
 */
#include "support/screens/GeneralSettingsModelFake.h"

#include "screens/settings/general/GeneralSettingsSyncQueue.h"
#include "screens/settings/general/PromptEditorRules.h"
#include "screens/settings/general/PromptEditorSection.h"
#include "support/TestUtils.h"
#include "ui/UiStyle.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString repeated(const QString& unit, int count)
{
    return unit.repeated(count);
}

// The verdict depends on the previous text as well as the new one, since a prompt already over the
// limit may still be edited as long as it does not grow.
struct LimitCase {
    const char* name;
    QString previous;
    QString edited;
    bool accepted;
};

class GeneralPromptTest : public ::testing::Test {
protected:
    void SetUp() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    GeneralSettingsModelFake model;
};

} // namespace

TEST_F(GeneralPromptTest, LimitTable)
{
    const QString a = QStringLiteral("a");
    const QString thumbs = QStringLiteral("👍🏽"); // one character, four UTF-16 units
    // An edit passes if the result has at most 300 characters or is no longer than before: from
    // 350, both 349 and another 350 pass, but 351 does not. Characters are graphemes, so 300
    // thumbs make 1200 code units and still fit, and adding U+0301 to the final "e" keeps the
    // count at 300.
    const QList<LimitCase> cases {
        { "300 characters accepted", repeated(a, 299), repeated(a, 300), true },
        { "301st character refused", repeated(a, 300), repeated(a, 301), false },
        { "paste of 301 into an empty editor refused", QString(), repeated(a, 301), false },
        { "300 graphemes of four code units accepted", repeated(thumbs, 299), repeated(thumbs, 300), true },
        { "301 graphemes refused", repeated(thumbs, 300), repeated(thumbs, 301), false },
        { "combining mark counts with its letter", repeated(a, 299) + QStringLiteral("e"),
            repeated(a, 299) + QStringLiteral("e\u0301"), true },
        { "deleting from an over-long prompt accepted", repeated(a, 350), repeated(a, 349), true },
        { "replacing within an over-long prompt accepted", repeated(a, 350), repeated(a, 349) + QStringLiteral("b"),
            true },
        { "growing an over-long prompt refused", repeated(a, 350), repeated(a, 351), false },
    };
    for (const LimitCase& c : cases)
        EXPECT_EQ(PromptEditorRules::accepts(c.previous, c.edited), c.accepted) << c.name;
}

TEST_F(GeneralPromptTest, CounterTextAndColour)
{
    // Built once, before the model changes, so the counter has to follow the model without any
    // typing.
    PromptEditorSection section(model);
    struct Row {
        int length;
        bool orange;
    };
    // 250 and 251 sit on both sides of the colour change: the counter turns orange with more than
    // 250 characters, well before the limit.
    for (const Row row : { Row { 0, false }, Row { 250, false }, Row { 251, true }, Row { 300, true } }) {
        model.setCustomPrompt(repeated(QStringLiteral("あ"), row.length));
        EXPECT_EQ(section.counter()->text(), QString::number(row.length) + QStringLiteral(" / 300文字"));
        const QColor colour = section.counter()->palette().color(QPalette::WindowText);
        EXPECT_EQ(colour == UiStyle::orange(), row.orange) << row.length;
    }
    // The same section is still open, so it must redo its text on a language change; the count of
    // 300 is left from the last row.
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    EXPECT_EQ(section.counter()->text(), QStringLiteral("300 / 300 chars"));
}

TEST_F(GeneralPromptTest, TypingSavesAndSyncsEachAcceptedEdit)
{
    PromptEditorSection section(model);
    section.show();
    section.editor()->setFocus();
    QTest::keyClicks(section.editor(), QStringLiteral("hi"));
    EXPECT_EQ(model.prompt, QStringLiteral("hi"));
    // Two key presses give two saves: accepted edits are saved one by one, not gathered.
    EXPECT_EQ(model.saves, 2);
    // Cloud writes run after the typing, so wait for the queue to finish. The final cloud value is
    // what counts here, not the number of writes.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !model.syncQueue().isWriting(); }));
    ASSERT_TRUE(model.cloud.has_value());
    EXPECT_EQ(model.cloud->customPrompt, QStringLiteral("hi"));
}

TEST_F(GeneralPromptTest, TypingPastTheLimitChangesNothing)
{
    // Set before the section exists, so the editor starts with it as given text and no save is
    // counted.
    model.prompt = repeated(QStringLiteral("a"), 300);
    PromptEditorSection section(model);
    section.show();
    section.editor()->setFocus();
    section.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(section.editor(), QStringLiteral("b"));
    EXPECT_EQ(model.prompt, repeated(QStringLiteral("a"), 300));
    EXPECT_EQ(section.editor()->toPlainText(), model.prompt);
    EXPECT_EQ(model.saves, 0);
    EXPECT_EQ(model.cloudWritesStarted, 0);
    EXPECT_EQ(section.counter()->text(), QStringLiteral("300 / 300文字"));
}

// After a refused edit, Ctrl+Z still takes back the last accepted typing.
TEST_F(GeneralPromptTest, RefusingAnEditKeepsTheUndoHistory)
{
    // 295 + 5 = 300, so the typed text exactly fills the limit and whatever is added next must be
    // refused.
    const QString start = repeated(QStringLiteral("a"), 295);
    const QString typed = start + QStringLiteral("bcdef");
    const struct {
        const char* name;
        std::function<void(QPlainTextEdit*)> refusedEdit;
    } cases[] = {
        { "a typed character", [](QPlainTextEdit* editor) { QTest::keyClicks(editor, QStringLiteral("g")); } },
        { "a pasted text", [](QPlainTextEdit* editor) { editor->insertPlainText(QStringLiteral("pasted")); } },
        { "a text typed in the middle",
            [](QPlainTextEdit* editor) {
                // Typing away from the end shows that the refused characters themselves are taken
                // out, not merely the tail of the text.
                editor->moveCursor(QTextCursor::Start);
                QTest::keyClicks(editor, QStringLiteral("xy"));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is shared by the cases, so its prompt is put back before a new section reads
        // it.
        model.prompt = start;
        PromptEditorSection section(model);
        section.show();
        QPlainTextEdit* editor = section.editor();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("bcdef"));
        ASSERT_EQ(model.prompt, typed);

        c.refusedEdit(editor);
        EXPECT_EQ(editor->toPlainText(), typed);
        EXPECT_EQ(model.prompt, typed);
        EXPECT_TRUE(editor->document()->isUndoAvailable());

        // The five letters were typed in one run, which Qt joins into one undo step, so a single
        // Ctrl+Z must return to the start text. A trace of the refused edit in the history would
        // be undone first and leave a different text.
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor->toPlainText().toStdString(), start.toStdString());
        EXPECT_EQ(model.prompt.toStdString(), start.toStdString()) << "the undo is an edit like any other";
    }
}

TEST_F(GeneralPromptTest, OverLongPromptFromTheCloudCanBeShortened)
{
    PromptEditorSection section(model);
    // 320 characters arrive although typing could not reach that length: the limit applies to
    // edits, not to what the cloud delivers.
    model.applyFromCloud({}, repeated(QStringLiteral("a"), 320));
    EXPECT_EQ(model.saves, 0) << "a prompt applied from the cloud is not an edit";
    section.show();
    section.editor()->setFocus();
    section.editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(section.editor(), Qt::Key_Backspace);
    EXPECT_EQ(model.prompt, repeated(QStringLiteral("a"), 319));
    EXPECT_EQ(model.saves, 1);
    // This would make 320 again, the length that came from the cloud, but the comparison is now
    // with 319, so a shortened prompt cannot grow back while it is over 300.
    QTest::keyClicks(section.editor(), QStringLiteral("z"));
    EXPECT_EQ(model.prompt, repeated(QStringLiteral("a"), 319)) << "growing it again is refused";
}

TEST_F(GeneralPromptTest, NothingIsSavedWhileACloudSnapshotIsApplied)
{
    PromptEditorSection section(model);
    // While this flag is set, a change reaches the model but is neither saved nor sent, so a
    // snapshot is not echoed back to the cloud it came from.
    model.loadingFromFirestore = true;
    EXPECT_TRUE(section.setCustomPrompt(QStringLiteral("x")));
    EXPECT_EQ(model.prompt, QStringLiteral("x"));
    EXPECT_EQ(model.saves, 0);
    EXPECT_EQ(model.cloudWritesStarted, 0);
}

TEST_F(GeneralPromptTest, SignedOutSavesLocallyOnly)
{
    model.loggedIn = false;
    PromptEditorSection section(model);
    EXPECT_TRUE(section.setCustomPrompt(QStringLiteral("x")));
    EXPECT_EQ(model.saves, 1);
    // Gives a queued write time to start, so that the zero below is not just read too early.
    QTest::qWait(20);
    EXPECT_EQ(model.cloudWritesStarted, 0);
}

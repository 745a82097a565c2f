/*
 * Checks the line edit used for typing a name: how it submits, how it reports typing and how it
 * accepts text from outside. The fixture puts it next to an ordinary line edit in a shown and
 * active window, because focus can be checked only there and Tab needs a place to go.
 */
#include "screens/settings/general/NameTextField.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class NameTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The layout and both fields are children of the window, which deletes them.
        auto* layout = new QVBoxLayout(&window);
        field = new NameTextField(QStringLiteral("名前を入力"), &window);
        other = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
    }

    QWidget window;
    NameTextField* field = nullptr;
    QLineEdit* other = nullptr;
};

} // namespace

TEST_F(NameTextFieldTest, ReturnSubmitsEvenWhenEmptyAndKeepsTheFocus)
{
    QSignalSpy submitted(field, &NameTextField::submitted);
    QSignalSpy finished(field, &QLineEdit::editingFinished);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_EQ(submitted.count(), 2);
    // A plain QLineEdit emits editingFinished on Return; this field must report only through
    // submitted.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(NameTextFieldTest, EveryKeystrokeIsReportedAtOnce)
{
    QStringList seen;
    QObject::connect(field, &QLineEdit::textEdited, [&](const QString& text) { seen.append(text); });
    QTest::keyClicks(field, QStringLiteral("ab"));
    // Deleting counts as an edit too, and each report carries the whole text, not the change.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(seen, (QStringList { QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("a") }));
}

TEST_F(NameTextFieldTest, BoundTextWritesOnlyWhenItDiffers)
{
    QTest::keyClicks(field, QStringLiteral("abcd"));
    // Writing the text again would move the cursor to the end, position 4, so a cursor still at 2
    // proves that nothing was written.
    field->setCursorPosition(2);
    field->setBoundText(QStringLiteral("abcd"));
    EXPECT_EQ(field->cursorPosition(), 2) << "an equal text leaves the cursor alone";

    field->setBoundText(QString());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->hasFocus());
    field->setBoundText(QStringLiteral("外から"));
    EXPECT_EQ(field->text(), QStringLiteral("外から"));
}

TEST_F(NameTextFieldTest, TabMovesOnWithoutSubmitting)
{
    QSignalSpy submitted(field, &NameTextField::submitted);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(submitted.count(), 0);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("名前を入力"));
}

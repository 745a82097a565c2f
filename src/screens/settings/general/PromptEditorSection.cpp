/*
 * Keeps a text editor and a character counter in step with the model's custom prompt, in both
 * directions. A user edit reaches onEdited, which offers it to setCustomPrompt: an accepted text
 * is stored in the model and saved, a refused one is taken back by refuseEdit. A change in the
 * model reaches showPrompt, which rewrites the editor only if the texts differ. m_applying is set
 * during the editor changes made here, so that onEdited ignores the signals they cause.
 */
#include "screens/settings/general/PromptEditorSection.h"

#include "common/LocalizationService.h"
#include "screens/settings/general/GeneralSettingsModel.h"
#include "screens/settings/general/PromptEditorRules.h"
#include "ui/SectionBox.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

PromptEditorSection::PromptEditorSection(GeneralSettingsModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_section(new SectionBox(this))
    , m_editor(new QPlainTextEdit(this))
    , m_counter(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_section);

    m_editor->setFixedHeight(80);
    UiStyle::setFont(m_editor, UiStyle::TextStyle::body);
    // The style sheet below selects by this name, which keeps its border and background off the
    // editor's child widgets.
    m_editor->setObjectName(QStringLiteral("promptEditor"));
    QColor outline = UiStyle::secondary(this);
    outline.setAlphaF(0.3F);
    // HexArgb carries the outline's 30% opacity into the style sheet; the default name() format
    // would drop it.
    m_editor->setStyleSheet(
        QStringLiteral("#promptEditor { background: palette(base); border: 1px solid %1; border-radius: 6px; }")
            .arg(outline.name(QColor::HexArgb)));
    m_editor->setTabChangesFocus(true);

    auto* counterRow = new QHBoxLayout;
    counterRow->setContentsMargins(0, 0, 0, 0);
    counterRow->addStretch(1);
    UiStyle::setFont(m_counter, UiStyle::TextStyle::caption);
    counterRow->addWidget(m_counter);

    auto* box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    box->addWidget(m_editor);
    box->addLayout(counterRow);
    m_section->addRow(box);

    connect(m_editor, &QPlainTextEdit::textChanged, this, &PromptEditorSection::onEdited);
    connect(&m_model, &GeneralSettingsModel::customPromptChanged, this, &PromptEditorSection::showPrompt);

    bindToLanguage(this, [this] { retranslate(); });
    showPrompt();
}

bool PromptEditorSection::setCustomPrompt(const QString& edited)
{
    if (!PromptEditorRules::accepts(m_model.customPrompt(), edited))
        return false;
    m_model.setCustomPrompt(edited);
    m_model.saveAndSync();
    return true;
}

void PromptEditorSection::onEdited()
{
    if (m_applying)
        return;
    const QString edited = m_editor->toPlainText();
    // textChanged can also fire when the text is the same, for example on a formatting change;
    // that must not cause another save.
    if (edited == m_model.customPrompt())
        return;
    const QString previous = m_model.customPrompt();
    if (setCustomPrompt(edited)) {
        showCount();
        return;
    }
    // A refusal leaves the model untouched, so it still holds `previous` and only the editor has
    // to be brought back.
    refuseEdit(previous);
    showCount();
}

void PromptEditorSection::refuseEdit(const QString& previous)
{
    // setPlainText would wipe the undo history. Instead: back to the state before the undo step
    // that holds the refused edit. When that step held accepted typing too (Qt merges a run of
    // typing into one step), the accepted part comes back as one new step, so that Ctrl+Z
    // still takes back exactly the accepted typing.
    const QScopedValueRollback<bool> applying(m_applying, true);
    if (m_editor->document()->isUndoAvailable())
        m_editor->undo();
    const QString current = m_editor->toPlainText();
    if (current == previous)
        return;
    // Only the differing middle is replaced, so the cursor lands where the typing ended.
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(current.size(), previous.size());
    while (prefix < shorter && current.at(prefix) == previous.at(prefix))
        ++prefix;
    // Two different emoji can share their high surrogate. Stepping back one unit keeps the
    // replacement from splitting a pair.
    if (prefix > 0 && current.at(prefix - 1).isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    // Bounded by what the prefix left over, so the two runs cannot overlap. For current "aa" and
    // previous "aaa" the prefix is 2 and the suffix stays 0, which inserts exactly one "a"; an
    // unbounded suffix would count the same letters twice.
    while (suffix < shorter - prefix
        && current.at(current.size() - 1 - suffix) == previous.at(previous.size() - 1 - suffix))
        ++suffix;
    // The same care at the other end: a suffix starting with a low surrogate gives it up, so its
    // pair is replaced whole.
    if (suffix > 0 && current.at(current.size() - suffix).isLowSurrogate())
        --suffix;
    QTextCursor cursor(m_editor->document());
    cursor.setPosition(static_cast<int>(prefix));
    cursor.setPosition(static_cast<int>(current.size() - suffix), QTextCursor::KeepAnchor);
    // Typing over the selection replaces it as a single undo step. With current "ab" and previous
    // "abcd", nothing is selected at position 2 and "cd" is inserted.
    cursor.insertText(previous.mid(prefix, previous.size() - prefix - suffix));
    m_editor->setTextCursor(cursor);
}

void PromptEditorSection::showPrompt()
{
    const QString prompt = m_model.customPrompt();
    // When the change came from this editor the texts already match; writing it again would lose
    // the undo history and move the cursor.
    if (m_editor->toPlainText() != prompt) {
        const QScopedValueRollback<bool> applying(m_applying, true);
        m_editor->setPlainText(prompt);
    }
    showCount();
}

void PromptEditorSection::showCount()
{
    const int count = PromptEditorRules::length(m_model.customPrompt());
    m_counter->setText(LocalizationService::shared().characterCountText(count));
    UiStyle::setForeground(
        m_counter, PromptEditorRules::isNearLimit(count) ? UiStyle::orange() : UiStyle::secondary(this));
}

void PromptEditorSection::retranslate()
{
    const QString title = trKey("カスタムプロンプト");
    m_section->setHeader(title);
    // The section's header is only a label beside it: a screen reader needs the name on the box.
    m_editor->setAccessibleName(title);
    m_section->setFooter(trKey("AIへの追加指示を入力できます。例：「絵文字を使って」「簡潔に返信して」など"));
    showCount();
}

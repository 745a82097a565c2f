#include "screens/team/TeamCustomPromptView.h"

#include "screens/team/BusyButton.h"
#include "screens/team/TeamGroupBox.h"
#include "screens/team/TeamStyle.h"
#include "services/TeamService.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"
#include "ui/WidgetTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TeamCustomPromptView::TeamCustomPromptView(TeamData team, TeamService& teamService, QWidget* parent)
    : QWidget(parent)
    , m_team(std::move(team))
    , m_teamService(teamService)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);
    box->setTitle(QStringLiteral("text.quote"), trKey("チームカスタムプロンプト"));

    auto* description = new QLabel(trKey("チーム全体で共有されるプロンプトです。管理者のみ編集可能です。"), box);
    UiStyle::setFont(description, UiStyle::TextStyle::caption);
    UiStyle::setForeground(description, UiStyle::secondary(box));
    description->setWordWrap(true);
    box->rows()->addWidget(description);

    m_editor = new QPlainTextEdit(box);
    m_editor->setObjectName(QStringLiteral("teamPromptEditor"));
    m_editor->setFixedHeight(80);
    m_editor->setTabChangesFocus(true);
    // Without a name a screen reader announces only "text" for the box.
    m_editor->setAccessibleName(trKey("チームカスタムプロンプト"));
    UiStyle::setFont(m_editor, UiStyle::TextStyle::body);
    m_editor->setStyleSheet(QStringLiteral("#teamPromptEditor { background: palette(base);"
                                           " border: 1px solid rgba(128, 128, 128, 77); border-radius: 6px; }"));
    // Filled before the change tracking is connected: showing the stored text is no edit.
    m_editor->setPlainText(storedPrompt());
    box->rows()->addWidget(m_editor);
    buildChangedNotice(box);
    box->rows()->addWidget(m_changed);

    auto* saveRow = new QHBoxLayout();
    m_save = new BusyButton(trKey("保存"), Qt::white, box);
    TeamStyle::makeProminent(m_save);
    saveRow->addStretch(1);
    saveRow->addWidget(m_save);
    box->rows()->addLayout(saveRow);
    m_error = TeamStyle::errorLabel(box);
    box->rows()->addWidget(m_error);
    layout->addWidget(box);

    connect(m_editor, &QPlainTextEdit::textChanged, this, &TeamCustomPromptView::trackChanges);
    connect(m_save, &QPushButton::clicked, this, &TeamCustomPromptView::savePrompt);
    connect(m_loadChanged, &QPushButton::clicked, this, &TeamCustomPromptView::loadStoredPrompt);
    refresh();
}

void TeamCustomPromptView::buildChangedNotice(QWidget* parent)
{
    m_changed = new QWidget(parent);
    auto* rows = new QVBoxLayout(m_changed);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    m_changedText = new QLabel(m_changed);
    m_changedText->setWordWrap(true);
    UiStyle::setFont(m_changedText, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_changedText, UiStyle::orange());
    m_changedPrompt = new QLabel(m_changed);
    m_changedPrompt->setWordWrap(true);
    m_changedPrompt->setTextFormat(Qt::PlainText);
    m_changedPrompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    UiStyle::setFont(m_changedPrompt, UiStyle::TextStyle::caption);
    m_loadChanged = new QPushButton(m_changed);
    TeamStyle::makeBordered(m_loadChanged, true);
    auto* buttonRow = new QHBoxLayout();
    buttonRow->addWidget(m_loadChanged);
    buttonRow->addStretch(1);
    rows->addWidget(m_changedText);
    rows->addWidget(m_changedPrompt);
    rows->addLayout(buttonRow);
    m_changed->hide();
}

QPushButton* TeamCustomPromptView::saveButton() const
{
    return m_save;
}

void TeamCustomPromptView::setTeam(const TeamData& team)
{
    const QString before = storedPrompt();
    m_team = team;
    const QString stored = storedPrompt();
    if (stored == before)
        return;
    if (!m_hasChanges) {
        // Nothing of the user's would be lost: show what every reply now uses.
        m_editor->setPlainText(stored);
        return;
    }
    // The echo of our own save in flight is not another administrator's change.
    if (!(m_savingText && *m_savingText == stored))
        m_changedUnderEdit = true;
    trackChanges();
}

void TeamCustomPromptView::loadStoredPrompt()
{
    m_editor->setPlainText(storedPrompt());
    m_editor->setFocus(Qt::OtherFocusReason);
}

void TeamCustomPromptView::trackChanges()
{
    // Exact: case and white space count, nothing is trimmed.
    m_hasChanges = m_editor->toPlainText() != storedPrompt();
    if (!m_hasChanges)
        m_changedUnderEdit = false;
    refresh();
}

void TeamCustomPromptView::savePrompt()
{
    if (!m_save->isEnabled())
        return;
    // Save turns disabled at once, which would throw the keyboard focus onto the next button
    // (leaving the team); the user goes on in the box that was used.
    if (m_save->hasFocus())
        m_editor->setFocus(Qt::OtherFocusReason);
    m_isSaving = true;
    TeamStyle::setError(m_error, {});
    const QString prompt = m_editor->toPlainText();
    m_savingText = prompt;
    refresh();
    WidgetTask::start(this, [this, prompt](WidgetTask task) -> QCoro::Task<> {
        // A save that fails silently looks like one that worked: say why, and Save comes back
        // enabled for another attempt.
        try {
            co_await task.guard(m_teamService.updateCustomPrompt(prompt));
            // The saved text is the stored prompt now, whether or not the listener has said so:
            // what the user typed meanwhile is compared with it.
            m_team.customPrompt = prompt.isEmpty() ? std::nullopt : std::optional<QString>(prompt);
            m_changedUnderEdit = false;
        } catch (const WidgetTask::OwnerGone&) {
            throw;
        } catch (...) {
            TeamStyle::setError(m_error, TeamStyle::describe(std::current_exception()));
        }
        m_isSaving = false;
        m_savingText.reset();
        trackChanges();
    });
}

void TeamCustomPromptView::refresh()
{
    m_save->setEnabled(m_hasChanges && !m_isSaving);
    m_save->setBusy(m_isSaving);
    const bool changed = m_changedUnderEdit && m_hasChanges;
    if (changed) {
        m_changedText->setText(trKey("ほかの管理者がチームのプロンプトを変更しました。入力中の内容は残してあります。"
                                     "保存すると、次の内容が置き換えられます:"));
        const QString stored = storedPrompt();
        m_changedPrompt->setText(stored.isEmpty() ? trKey("(プロンプトなし)") : stored);
        m_loadChanged->setText(trKey("この内容を読み込む"));
    }
    m_changed->setVisible(changed);
}

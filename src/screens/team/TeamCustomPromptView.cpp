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
    box->setTitle(QStringLiteral("text.quote"),
        tr3(QStringLiteral("チームカスタムプロンプト"), QStringLiteral("Team Custom Prompt"),
            QStringLiteral("团队自定义提示")));

    auto* description = new QLabel(tr3(QStringLiteral("チーム全体で共有されるプロンプトです。管理者のみ編集可能です。"),
                                       QStringLiteral("Prompt shared by the entire team. Only admins can edit."),
                                       QStringLiteral("整个团队共享的提示。只有管理员可以编辑。")),
        box);
    UiStyle::setFont(description, UiStyle::TextStyle::caption);
    UiStyle::setForeground(description, UiStyle::secondary(box));
    description->setWordWrap(true);
    box->rows()->addWidget(description);

    m_editor = new QPlainTextEdit(box);
    m_editor->setObjectName(QStringLiteral("teamPromptEditor"));
    m_editor->setFixedHeight(80);
    m_editor->setTabChangesFocus(true);
    UiStyle::setFont(m_editor, UiStyle::TextStyle::body);
    m_editor->setStyleSheet(QStringLiteral("#teamPromptEditor { background: palette(base);"
                                           " border: 1px solid rgba(128, 128, 128, 77); border-radius: 6px; }"));
    // Filled before the change tracking is connected: showing the stored text is no edit.
    m_editor->setPlainText(storedPrompt());
    box->rows()->addWidget(m_editor);

    auto* saveRow = new QHBoxLayout();
    m_save
        = new BusyButton(tr3(QStringLiteral("保存"), QStringLiteral("Save"), QStringLiteral("保存")), Qt::white, box);
    TeamStyle::makeProminent(m_save);
    saveRow->addStretch(1);
    saveRow->addWidget(m_save);
    box->rows()->addLayout(saveRow);
    m_error = TeamStyle::errorLabel(box);
    box->rows()->addWidget(m_error);
    layout->addWidget(box);

    connect(m_editor, &QPlainTextEdit::textChanged, this, &TeamCustomPromptView::trackChanges);
    connect(m_save, &QPushButton::clicked, this, &TeamCustomPromptView::savePrompt);
    connect(&m_teamService, &TeamService::connectionRestored, this, [this] { TeamStyle::clearStaleFailure(m_error); });
    refresh();
}

QPushButton* TeamCustomPromptView::saveButton() const
{
    return m_save;
}

void TeamCustomPromptView::setTeam(const TeamData& team)
{
    m_team = team;
}

void TeamCustomPromptView::trackChanges()
{
    // Exact: case and white space count, nothing is trimmed.
    m_hasChanges = m_editor->toPlainText() != storedPrompt();
    refresh();
}

void TeamCustomPromptView::savePrompt()
{
    if (!m_save->isEnabled())
        return;
    m_isSaving = true;
    TeamStyle::setError(m_error, {});
    refresh();
    const QString prompt = m_editor->toPlainText();
    WidgetTask::start(this, [this, prompt](WidgetTask task) -> QCoro::Task<> {
        // A save that fails silently looks like one that worked: say why, and Save comes back
        // enabled for another attempt.
        try {
            co_await task.guard(m_teamService.updateCustomPrompt(prompt));
            m_hasChanges = false;
        } catch (const WidgetTask::OwnerGone&) {
            throw;
        } catch (...) {
            TeamStyle::setFailure(m_error, std::current_exception(), TeamStyle::describe(std::current_exception()));
        }
        m_isSaving = false;
        refresh();
    });
}

void TeamCustomPromptView::refresh()
{
    m_save->setEnabled(m_hasChanges && !m_isSaving);
    m_save->setBusy(m_isSaving);
}

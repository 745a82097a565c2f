#include "screens/team/CreateTeamView.h"

#include "screens/team/TeamGroupBox.h"
#include "screens/team/TeamStyle.h"
#include "services/TeamService.h"
#include "ui/Spinner.h"
#include "ui/TextRules.h"
#include "ui/UiText.h"
#include "ui/WidgetTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString createText()
{
    return trKey("チームを作成");
}

} // namespace

CreateTeamView::CreateTeamView(TeamService& teamService, QWidget* parent)
    : QWidget(parent)
    , m_teamService(teamService)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);
    box->setTitle(QStringLiteral("plus.circle"), createText());

    auto* row = new QHBoxLayout();
    m_name = new QLineEdit(box);
    m_name->setPlaceholderText(trKey("チーム名を入力"));
    // A placeholder is gone once typing starts: screen readers need a name that stays.
    m_name->setAccessibleName(trKey("チーム名"));
    m_create = new QPushButton(createText(), box);
    TeamStyle::makeProminent(m_create);
    m_spinner = new Spinner(13, m_create);
    m_spinner->setColor(Qt::white);
    auto* spinnerLayout = new QHBoxLayout(m_create);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();
    row->addWidget(m_name, 1);
    row->addWidget(m_create);
    box->rows()->addLayout(row);

    m_error = TeamStyle::errorLabel(box);
    box->rows()->addWidget(m_error);
    layout->addWidget(box);

    // Return in the field does nothing: only the button creates.
    connect(m_name, &QLineEdit::textChanged, this, &CreateTeamView::refresh);
    connect(m_create, &QPushButton::clicked, this, &CreateTeamView::createTeam);
    refresh();
}

QString CreateTeamView::trimmedName(const QString& name)
{
    return TextRules::trimSpacesAndTabs(name);
}

void CreateTeamView::createTeam()
{
    if (!m_create->isEnabled())
        return;
    // The button turns disabled at once, which would throw the focus onto the next control
    // outside the form; it stays in the box that was used.
    if (m_create->hasFocus())
        m_name->setFocus(Qt::OtherFocusReason);
    m_isCreating = true;
    TeamStyle::setError(m_error, {});
    refresh();
    WidgetTask::start(this, [this](WidgetTask task) -> QCoro::Task<> {
        QString failure;
        try {
            co_await task.guard(m_teamService.createTeam(m_name->text()));
        } catch (const WidgetTask::OwnerGone&) {
            throw;
        } catch (...) {
            failure = TeamStyle::describe(std::current_exception());
        }
        if (failure.isEmpty())
            m_name->clear();
        TeamStyle::setError(m_error, failure);
        m_isCreating = false;
        refresh();
    });
}

void CreateTeamView::refresh()
{
    m_create->setEnabled(!trimmedName(m_name->text()).isEmpty() && !m_isCreating);
    // The button keeps its width while the spinner stands in for its text.
    m_create->setText(m_isCreating ? QString() : createText());
    if (m_isCreating)
        m_create->setMinimumWidth(m_create->width());
    m_spinner->setVisible(m_isCreating);
}

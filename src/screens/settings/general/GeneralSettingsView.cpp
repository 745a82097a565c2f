/*
 * Lays out the general settings page as a column of section widgets inside one FormPage. The
 * constructor makes the pickers, names and prompt sections itself, while the sound, updates and
 * account sections come from buildLowerSections. That runs either straight from the constructor
 * or, when deferred, after eventFilter has seen the form content's first paint and queued it on a
 * zero timer.
 */
#include "screens/settings/general/GeneralSettingsView.h"

#include "screens/settings/general/AccountSection.h"
#include "screens/settings/general/PromptEditorSection.h"
#include "screens/settings/general/ReplySettingsNames.h"
#include "screens/settings/general/ReplySettingsPickers.h"
#include "screens/settings/general/SoundSettingsSection.h"
#include "screens/settings/general/UpdateSettingsSection.h"
#include "ui/FormPage.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

// Members are initialised in the header's order, and the sections rely on it: they read
// m_services, since `services` has been moved from, and take m_form's content() as parent.
GeneralSettingsView::GeneralSettingsView(GeneralTabServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_form(new FormPage(this))
    , m_pickers(new ReplySettingsPickers(*m_services.model, m_services.compositor, m_form->content()))
    , m_names(new ReplySettingsNames(*m_services.model, m_form->content()))
    , m_prompt(new PromptEditorSection(*m_services.model, m_form->content()))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    for (QWidget* section :
        { static_cast<QWidget*>(m_pickers), static_cast<QWidget*>(m_names), static_cast<QWidget*>(m_prompt) })
        m_form->addWidget(section);
    if (m_services.buildLowerSectionsAfterPaint)
        m_form->content()->installEventFilter(this);
    else
        buildLowerSections();
}

bool GeneralSettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form->content() && event->type() == QEvent::Paint) {
        // One paint is enough: with the filter gone, later paints queue no further builds.
        watched->removeEventFilter(this);
        // After this paint has reached the screen: the next turn of the event loop.
        QTimer::singleShot(0, this, &GeneralSettingsView::buildLowerSections);
    }
    return QWidget::eventFilter(watched, event);
}

void GeneralSettingsView::buildLowerSections()
{
    // m_sound doubles as the "already built" marker, so a second call adds nothing.
    if (m_sound)
        return;
    m_sound = new SoundSettingsSection(*m_services.model, m_services.soundPlayer, m_form->content());
    m_updates = new UpdateSettingsSection(m_services.updaterOrShared(), m_services.launchAtLogin, m_form->content());
    m_account = new AccountSection(m_services, m_form->content());
    for (QWidget* section :
        { static_cast<QWidget*>(m_sound), static_cast<QWidget*>(m_updates), static_cast<QWidget*>(m_account) }) {
        m_form->addWidget(section);
        // After a deferred build the form is already on screen, and Qt leaves a child added to a
        // visible parent hidden until it is shown.
        section->show();
    }
}

/*
 * Switches the window between the login and the settings screen and decides when a sheet may open
 * over them. Sign-in changes arrive from AuthService, replace the screen and, after a sign-in,
 * start the onboarding or permission check. Both checks end in a delayed step, so they remember
 * m_session and do nothing if a sign-out has raised it meanwhile. Each sheet has a guarded pointer
 * that is non-null while it is up, and the presenting methods read these to keep to one sheet at a
 * time.
 */
#include "screens/main/MainContentView.h"

#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/permissions/PermissionChecks.h"
#include "app/permissions/PermissionChecksPlatform.h"
#include "platform/AccessibilityStatus.h"
#include "screens/onboarding/OnboardingView.h"
#include "screens/permissions/PermissionRequestView.h"
#include "services/AuthService.h"
#include "ui/WidgetTask.h"

#include <QDialog>
#include <QGridLayout>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>

MainContentView::MainContentView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
    , m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("mainContentView"));
    // Must be read before rebuildScreen(), which picks the factory by it.
    m_loggedIn = m_deps.auth->isLoggedIn();
    rebuildScreen();
    connect(m_deps.auth, &AuthService::isLoggedInChanged, this, &MainContentView::onLoggedInChanged);
    if (m_deps.appState)
        connect(m_deps.appState, &AppState::shouldShowOnboardingChanged, this,
            &MainContentView::onShouldShowOnboardingChanged);
}

// The sheets are parented to the window, not to this widget, so they could outlive it if they were
// not closed here.
MainContentView::~MainContentView()
{
    closeSheets();
}

void MainContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // must not start the checks again.
    if (event->spontaneous())
        return;
    if (m_loggedIn)
        checkOnboardingAndPermissions();
}

void MainContentView::onLoggedInChanged(bool loggedIn)
{
    // A repeated value would otherwise throw away the current screen and build it anew.
    if (loggedIn == m_loggedIn)
        return;
    m_loggedIn = loggedIn;
    if (!loggedIn) {
        // Raised so that delays and permission checks already under way find a different number
        // and stop.
        ++m_session;
        closeSheets();
    }
    rebuildScreen();
    if (loggedIn)
        checkOnboardingAndPermissions();
}

// The new screen is in place before the old one is removed, so the stack is not empty in between.
// The old one goes through deleteLater() because the sign-in change may stem from a call that is
// still running inside it.
void MainContentView::rebuildScreen()
{
    QWidget* old = m_holder;
    // The screen sits centred in whatever room the window gives (the settings are fixed-size).
    auto* holder = new QWidget(this);
    auto* centring = new QGridLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    const ScreenFactory& factory = m_loggedIn ? m_deps.makeSettingsScreen : m_deps.makeLoginScreen;
    QWidget* screen = factory ? factory(holder) : new QWidget(holder);
    if (!m_loggedIn)
        screen->setMinimumSize(400, 500);
    centring->addWidget(screen, 0, 0, Qt::AlignCenter);
    m_stack->addWidget(holder);
    m_stack->setCurrentWidget(holder);
    m_holder = holder;
    m_screen = screen;
    if (old) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    emit screenChanged();
}

bool MainContentView::hasCompletedOnboarding() const
{
    return m_deps.settings->value(SettingKeys::hasCompletedOnboarding);
}

void MainContentView::checkOnboardingAndPermissions()
{
    if (hasCompletedOnboarding()) {
        checkPermissionsAndShow();
        return;
    }
    // m_loggedIn alone is not enough: after a sign-out and a new sign-in within the 300 ms it is
    // true again, but the session has gone from 0 to 1, so the first timer does nothing and the
    // second one presents.
    const quint64 session = m_session;
    QTimer::singleShot(m_deps.onboardingDelay, this, [this, session] {
        if (session == m_session && m_loggedIn)
            presentOnboarding();
    });
}

void MainContentView::checkPermissionsAndShow()
{
    // Taken before the first wait, so a sign-out during either question or during the delay
    // cancels the sheet.
    const quint64 session = m_session;
    WidgetTask::start(this, [this, session](WidgetTask task) -> QCoro::Task<> {
        PermissionChecksPlatform& permissions
            = m_deps.permissions ? *m_deps.permissions : PermissionChecksPlatform::shared();
        const bool trusted = co_await task.guard(permissions.accessibility().isTrusted());
        // Asked even when accessibility is missing.
        const bool notifications = co_await task.guard(isNotificationAuthorized(permissions.notifier()));
        if (trusted && notifications)
            co_return;
        QTimer::singleShot(m_deps.permissionDelay, this, [this, session] {
            if (session == m_session && m_loggedIn)
                presentPermissionRequest();
        });
    });
}

void MainContentView::onShouldShowOnboardingChanged()
{
    if (!m_deps.appState->shouldShowOnboarding())
        return;
    // Reset before anything else, so that the next request is a change again. A request made while
    // signed out is dropped, not kept for later.
    m_deps.appState->setShouldShowOnboarding(false);
    if (m_loggedIn)
        presentOnboarding();
}

void MainContentView::presentOnboarding()
{
    if (m_onboarding)
        return;
    // The introduction wins over the permission sheet; its end checks the permissions again.
    if (m_permissionRequest) {
        QDialog* sheet = m_permissionRequest;
        // Cleared and disconnected before done(), so the finished handler does not run for this
        // sheet; its deletion therefore has to be requested here.
        m_permissionRequest = nullptr;
        sheet->disconnect(this);
        sheet->done(QDialog::Rejected);
        sheet->deleteLater();
    }
    QWidget* host = window();
    QDialog* sheet = m_deps.makeOnboarding ? m_deps.makeOnboarding(host) : new OnboardingView(m_deps.settings, host);
    m_onboarding = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        sheet->deleteLater();
        if (m_onboarding == sheet) {
            // Cleared before the follow-up, because presentPermissionRequest() refuses to open
            // while m_onboarding is set.
            m_onboarding = nullptr;
            onOnboardingClosed();
        }
    });
    sheet->open();
}

// Runs however the sheet was ended, since finished() is emitted for accepting and rejecting alike.
void MainContentView::onOnboardingClosed()
{
    if (m_loggedIn)
        checkPermissionsAndShow();
}

void MainContentView::presentPermissionRequest()
{
    // Tested when the delay is over, as the introduction or another permission sheet may have
    // opened in the meantime.
    if (m_onboarding || m_permissionRequest)
        return;
    QWidget* host = window();
    QDialog* sheet = m_deps.makePermissionRequest
        ? m_deps.makePermissionRequest(host)
        : new PermissionRequestView(
            m_deps.permissions ? *m_deps.permissions : PermissionChecksPlatform::shared(), host);
    m_permissionRequest = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        sheet->deleteLater();
        if (m_permissionRequest == sheet)
            m_permissionRequest = nullptr;
    });
    sheet->open();
}

void MainContentView::closeSheets()
{
    // The sheets belong to the signed-in content: they go with it, and their closing starts
    // nothing (the flag of a closed introduction stays as it was).
    for (QPointer<QDialog>* slot : { &m_onboarding, &m_permissionRequest }) {
        QDialog* sheet = *slot;
        *slot = nullptr;
        if (sheet) {
            // Without this, ending the introduction would reach onOnboardingClosed() and could
            // start a permission check.
            sheet->disconnect(this);
            // done(), not close(): closing the introduction by hand counts as finishing it.
            sheet->done(QDialog::Rejected);
            sheet->deleteLater();
        }
    }
}

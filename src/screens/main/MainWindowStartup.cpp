#include "screens/main/MainWindowStartup.h"

#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/startup/AppDelegate.h"
#include "app/startup/CloudBackendChoice.h"
#include "app/startup/QuiblyApp.h"
#include "common/AppLog.h"
#include "common/StartTrace.h"
#include "platform/CompositorStatus.h"
#include "platform/desktop/LaunchAtLoginAutostart.h"
#include "platform/desktop/SecretStoreKeychain.h"
#include "platform/desktop/SingleInstanceGuard.h"
#include "screens/main/MainWindowScenes.h"
#include "ui/QtTranslations.h"
#include "ui/tone/ToneSelectionManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace {

// Waits no longer than this for the first paint before the deferred start-up work runs anyway
// (a window the window manager keeps unmapped is never painted).
constexpr std::chrono::milliseconds firstPaintWait { 2000 };

// Marks the first paint of a window in the start trace, calls back once it is on screen, then
// goes.
class FirstPaintMark final : public QObject {
public:
    FirstPaintMark(QWidget* window, std::function<void()> painted)
        : QObject(window)
        , m_painted(std::move(painted))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            StartTrace::mark("main window painted");
            watched->removeEventFilter(this);
            // After this paint has reached the screen: the next turn of the event loop.
            QTimer::singleShot(0, parent(), m_painted);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_painted;
};

} // namespace

MainWindowStartup::MainWindowStartup()
    : m_qtTranslations(std::make_unique<QtTranslations>())
    , m_guard(std::make_unique<SingleInstanceGuard>())
    , m_settings(AppSettings::openApplicationSettings())
    , m_launchAtLogin(std::make_unique<LaunchAtLoginAutostart>())
    , m_compositor(CompositorStatus::createForPlatform())
    , m_delegate(std::make_unique<AppDelegate>(*m_launchAtLogin, *m_settings))
{
}

MainWindowStartup::~MainWindowStartup()
{
    // The windows go before the state they show.
    m_scenes.reset();
    m_app.reset();
}

void MainWindowStartup::start()
{
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    [](MainWindowStartup* self) -> QCoro::Task<> {
        const SingleInstanceGuard::Role role = co_await self->m_guard->claim();
        StartTrace::mark("single instance claimed");
        if (role == SingleInstanceGuard::Role::secondary) {
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
            co_return;
        }
        // A Quibly server, when one is named, replaces the embedded backend before anything
        // uses the hosted services.
        co_await CloudBackendChoice::installShared(*self->m_settings, std::make_shared<SecretStoreKeychain>());
        StartTrace::mark("backend chosen");
        self->launchPrimary();
    }(this);
}

void MainWindowStartup::launchPrimary()
{
    try {
        StartupEnvironment environment;
        environment.settings = m_settings.get();
        environment.selectTone = [] { return ToneSelectionManager::shared().selectTone(); };
        environment.afterFirstWindow
            = [this](std::function<void()> work) { m_afterFirstWindow.push_back(std::move(work)); };
        m_app = std::make_unique<QuiblyApp>(std::move(environment));
        StartTrace::mark("services started");
    } catch (const std::exception& error) {
        // Without its backend (an unopenable database) Quibly can do nothing; it must not stay
        // behind without a window either.
        appLog(QStringLiteral("❌ Error: ") + QString::fromUtf8(error.what()) + QStringLiteral(" | Context: 起動"));
        // Queued: the claim may have finished before the event loop started.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
        return;
    }
    AppState& appState = m_app->appState();
    StartTrace::mark("application state made");
    m_scenes = std::make_unique<MainWindowScenes>(
        appState, m_app->authService(), m_launchAtLogin.get(), m_app->soundPlayer(), m_compositor.get());
    StartTrace::mark("windows built");
    new FirstPaintMark(m_scenes->windows().first(), [this] { runAfterFirstWindow(); });
    QTimer::singleShot(firstPaintWait, this, &MainWindowStartup::runAfterFirstWindow);
    connect(m_guard.get(), &SingleInstanceGuard::raiseRequested, this,
        [this] { m_delegate->applicationShouldHandleReopen(m_scenes->windows()); });
    m_scenes->showMainWindow();
    StartTrace::mark("main window shown");
}

void MainWindowStartup::runAfterFirstWindow()
{
    if (m_firstWindowShown)
        return;
    m_firstWindowShown = true;
    std::vector<std::function<void()>> work = std::move(m_afterFirstWindow);
    for (const std::function<void()>& step : work)
        step();
    // The start-at-login entry is a file write the window need not wait for either.
    m_delegate->applicationDidFinishLaunching();
    StartTrace::mark("work after the first window started");
}

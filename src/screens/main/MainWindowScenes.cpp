/*
 * Builds the settings tab factories once, then the main window, and leaves the Settings window
 * until it is first requested. Both windows are given the same factory map. The settings action
 * and the application state's request signal both end in showSettingsWindow, which reuses a window
 * that still exists. Neither window has a QObject parent, so the destructor deletes them itself.
 */
#include "screens/main/MainWindowScenes.h"

#include "ui/update/SparkleUpdaterPresenter.h"

#include "app/AppState.h"
#include "app/update/SparkleUpdater.h"
#include "screens/auth/AuthView.h"
#include "screens/main/MainWindow.h"
#include "screens/permissions/PermissionsSettingsView.h"
#include "screens/settings/FeedbackSettingsView.h"
#include "screens/settings/SettingsView.h"
#include "screens/settings/general/GeneralTabs.h"
#include "screens/team/TeamSettingsView.h"
#include "services/AuthService.h"

#include <QAction>
#include <QKeySequence>

namespace {

// Every tab of the settings screens.
SettingsView::TabFactories settingsTabs(AppState& appState, AuthService& auth, LaunchAtLogin* launchAtLogin,
    SoundPlayer* soundPlayer, const CompositorStatus* compositor)
{
    GeneralTabServices general = GeneralTabs::appServices(appState, auth, launchAtLogin, soundPlayer);
    general.compositor = compositor;
    // The window opens on the general tab: its sections below the first screenful can wait
    // for the first paint.
    general.buildLowerSectionsAfterPaint = true;
    SettingsView::TabFactories tabs = GeneralTabs::factories(std::move(general));
    tabs[SettingsTab::permissions] = [](QWidget* parent) -> QWidget* { return new PermissionsSettingsView(parent); };
    tabs[SettingsTab::team] = [](QWidget* parent) -> QWidget* { return new TeamSettingsView(parent); };
    tabs[SettingsTab::feedback] = [](QWidget* parent) -> QWidget* { return new FeedbackSettingsView(parent); };
    return tabs;
}

} // namespace

MainWindowScenes::MainWindowScenes(AppState& appState, AuthService& auth, LaunchAtLogin* launchAtLogin,
    SoundPlayer* soundPlayer, const CompositorStatus* compositor, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_mainWindow(nullptr)
    , m_settingsAction(new QAction(QStringLiteral("設定…"), this))
    , m_settingsTabs(settingsTabs(appState, auth, launchAtLogin, soundPlayer, compositor))
{
    // The window is built here and not in the initialiser list because makeSettingsScreen reads
    // m_settingsTabs through `this`, and that member is initialised last.
    MainContentView::Dependencies deps;
    deps.auth = &auth;
    deps.appState = &appState;
    deps.settings = &appState.settings();
    deps.makeLoginScreen = [&auth](QWidget* parent) -> QWidget* { return new AuthView(auth, parent); };
    deps.makeSettingsScreen = [this](QWidget* parent) -> QWidget* { return new SettingsView(m_settingsTabs, parent); };
    m_mainWindow = new MainWindow(std::move(deps));
    // The update checks start with the main window's content; the presenter tells the user.
    SparkleUpdater& updater = SparkleUpdater::shared();
    // The updater is shared, so a second MainWindowScenes finds the presenter among its children
    // and adds none. The presenter's lifetime follows the updater's, not this object's.
    if (!updater.findChild<SparkleUpdaterPresenter*>())
        new SparkleUpdaterPresenter(updater, &updater);

    m_settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settingsAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_settingsAction, &QAction::triggered, this, &MainWindowScenes::showSettingsWindow);
    // A QAction's shortcut takes effect only once the action is added to a widget.
    m_mainWindow->addAction(m_settingsAction);
    connect(&appState, &AppState::showSettingsWindowRequested, this, &MainWindowScenes::showSettingsWindow);
}

MainWindowScenes::~MainWindowScenes()
{
    // Runs while the members still exist, since the main window's settings factory points back at
    // this object. Deleting a null Settings window does nothing.
    delete m_settingsWindow;
    delete m_mainWindow;
}

void MainWindowScenes::showMainWindow()
{
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void MainWindowScenes::showSettingsWindow()
{
    // The QPointer turns null if the window is destroyed, so the next request builds a new one.
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow(m_settingsTabs);
        m_settingsWindow->addAction(m_settingsAction);
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

QList<QWidget*> MainWindowScenes::windows() const
{
    // The main window exists from construction on, so the list is never empty and
    // MainWindowStartup can take its first entry unchecked.
    QList<QWidget*> result { m_mainWindow };
    if (m_settingsWindow)
        result.append(m_settingsWindow);
    return result;
}

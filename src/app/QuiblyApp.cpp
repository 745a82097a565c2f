/*
 * Runs the start-up sequence from the constructor: team functions, crash reporting, analytics,
 * credential store, permission checks and then the services. AppState is not made there but on the
 * first call of appState(), together with the desktop parts it borrows from. The
 * StartupEnvironment can supply its own cloud services and permission checks, with the shared ones
 * as fallback, and an optional step that sets up the credential store.
 */
#include "app/QuiblyApp.h"

#include "app/AnalyticsService.h"
#include "app/AppLog.h"
#include "app/AppState.h"
#include "app/AppStateServiceAccounts.h"
#include "app/CrashlyticsService.h"
#include "app/PermissionChecks.h"
#include "app/PermissionChecksPlatform.h"
#include "app/StartupDesktopParts.h"
#include "cloud/CloudServices.h"
#include "common/QuiblyError.h"
#include "platform/Notifier.h"
#include "services/AuthService.h"
#include "services/DissolveTeamFunction.h"
#include "services/InvitationService.h"
#include "services/TeamService.h"
#include "services/UserService.h"

namespace {

const QString keychainContext = QStringLiteral("キーチェーン設定");

// Fire-and-forget checks of start-up: they only log, and nothing waits for them.
QCoro::Task<> logNotificationAuthorization(Notifier& notifier)
{
    const bool granted = co_await notifier.isAuthorized();
    logNotificationPermissionResult(granted, std::nullopt);
}

// A failure here is logged and recorded but does not stop start-up. An empty function is skipped,
// and the success line is logged all the same.
void configureCredentialStore(const std::function<void()>& configure)
{
    try {
        if (configure)
            configure();
        appLog(QStringLiteral("🔐 キーチェーン共有を無効化"));
    } catch (const QuiblyError& error) {
        // A description X is logged as "❌ Error: X | Context: キーチェーン設定".
        appLog(QStringLiteral("❌ Error: ") + error.localizedDescription() + QStringLiteral(" | Context: ")
            + keychainContext);
        CrashlyticsService::shared().recordError(error, keychainContext);
    } catch (const std::exception& error) {
        appLog(QStringLiteral("❌ Error: ") + QString::fromUtf8(error.what()) + QStringLiteral(" | Context: ")
            + keychainContext);
        CrashlyticsService::shared().recordError(error, keychainContext);
    }
}

} // namespace

QuiblyApp::QuiblyApp(StartupEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_authService(AuthService::shared())
{
    initialize();
}

QuiblyApp::~QuiblyApp() = default;

void QuiblyApp::initialize()
{
    appLog(QStringLiteral("🚀 QuiblyApp init() 開始"));

    cloud::CloudServices& cloud = m_environment.cloud ? *m_environment.cloud : cloud::CloudServices::shared();
    // Registered before setupServices() initialises the services, so the functions are already in
    // place if one of them is called from then on.
    registerTeamFunctions(cloud);
    appLog(QStringLiteral("🔥 ホスティングサービスの初期設定完了"));

    CrashlyticsService& crashes = CrashlyticsService::shared();
    consoleLog(QStringLiteral("🔥 クラッシュレポーター: リリースモードで動作"));
    crashes.setupCustomKeys();
    appLog(QStringLiteral("🔥 クラッシュレポーター準備完了"));

    consoleLog(QStringLiteral("📊 Analytics: リリースモードで初期化"));
    AnalyticsService::shared().setUserProperties();
    AnalyticsService::shared().logAppLaunch();
    appLog(QStringLiteral("📊 Analytics 初期化完了"));

    configureCredentialStore(m_environment.configureCredentialStore);

    // The embedded backend reads and writes its database directly; it keeps no disk cache.
    appLog(QStringLiteral("🔥 ドキュメントデータベース: メモリキャッシュで設定完了"));

    PermissionChecksPlatform& permissions
        = m_environment.permissions ? *m_environment.permissions : PermissionChecksPlatform::shared();
    checkAccessibilityPermission(permissions.accessibility());
    // The task is dropped and holds only a reference to the notifier, which must therefore live
    // until the check has finished.
    logNotificationAuthorization(permissions.notifier());

    setupServices();
    appLog(QStringLiteral("🚀 QuiblyApp init() 完了"));
}

AppState& QuiblyApp::appState()
{
    // Made once, and later calls return the same object. The parts come first because AppState is
    // given raw pointers into them, so they must stay alive as long as it does.
    if (!m_appState) {
        // The lambda looks up the current team at each call, so a team that loads after AppState
        // is made still counts.
        auto accounts = std::make_unique<AppStateServiceAccounts>(m_authService, UserService::shared(), [] {
            const std::optional<TeamData>& team = TeamService::shared().currentTeam();
            return team ? team->customPrompt : std::nullopt;
        });
        m_desktopParts = std::make_unique<StartupDesktopParts>(std::move(accounts));
        m_appState = std::make_unique<AppState>(m_desktopParts->dependencies());
    }
    return *m_appState;
}

SoundPlayer* QuiblyApp::soundPlayer() const
{
    // Null until appState() has been called for the first time, as the parts are made there.
    return m_desktopParts ? m_desktopParts->soundPlayer() : nullptr;
}

void setupServices()
{
    appLog(QStringLiteral("🔧 サービス初期化開始"));
    // The shared team service joins the user service's snapshot chain when it is made, and
    // the invitation service with it; both exist before the first snapshot can arrive.
    TeamService::shared();

    AuthService::shared().initialize();
    appLog(QStringLiteral("✅ AuthService 初期化完了"));
    UserService::shared().initialize();
    appLog(QStringLiteral("✅ UserService 初期化完了"));
    appLog(QStringLiteral("🔧 サービス初期化完了"));
}

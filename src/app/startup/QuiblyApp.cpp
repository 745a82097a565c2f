#include "app/startup/QuiblyApp.h"

#include "BuildConfig.h"
#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/ServiceAccountsGateway.h"
#include "app/network/NetworkService.h"
#include "app/network/ReachabilitySource.h"
#include "app/permissions/PermissionChecks.h"
#include "app/permissions/PermissionChecksPlatform.h"
#include "app/startup/HeldSecretStore.h"
#include "app/startup/StartupDesktopParts.h"
#include "app/telemetry/AnalyticsService.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/CrashlyticsService.h"
#include "cloud/CloudServices.h"
#include "cloud/TeamFunctions.h"
#include "common/AppLog.h"
#include "common/QuiblyError.h"
#include "platform/Notifier.h"
#include "services/AuthService.h"
#include "services/FeedbackService.h"
#include "services/InvitationService.h"
#include "services/TeamService.h"
#include "services/UserService.h"

namespace {

const QString keychainContext = QStringLiteral("キーチェーン設定");
constexpr std::chrono::milliseconds accessibilityCheckTimeout { 300 };

// Fire-and-forget checks of start-up: they only log, and nothing waits for them.
QCoro::Task<> logNotificationAuthorization(Notifier& notifier)
{
    const bool granted = co_await notifier.isAuthorized();
    logNotificationAuthorizationResult(granted, std::nullopt);
}

void configureCredentialStore(const std::function<void()>& configure)
{
    try {
        if (configure)
            configure();
        appLog(QStringLiteral("🔐 キーチェーン共有を無効化"));
    } catch (const QuiblyError& error) {
        appLog(QStringLiteral("❌ Error: ") + error.localizedDescription() + QStringLiteral(" | Context: ")
            + keychainContext);
        CrashlyticsService::shared().recordError(error, keychainContext);
    } catch (const std::exception& error) {
        appLog(QStringLiteral("❌ Error: ") + QString::fromUtf8(error.what()) + QStringLiteral(" | Context: ")
            + keychainContext);
        CrashlyticsService::shared().recordError(error, keychainContext);
    }
}

// The account and feedback services report through the application's telemetry.
AuthService& installAccountServices(cloud::CloudServices& cloud)
{
    auto telemetry = std::make_shared<AppTelemetry>();
    AuthService::installShared(std::make_unique<AuthService>(cloud, telemetry));
    FeedbackService::installShared(
        std::make_unique<FeedbackService>(cloud, QString::fromUtf8(BuildConfig::version), telemetry));
    return AuthService::shared();
}

} // namespace

QuiblyApp::QuiblyApp(StartupEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_ownSettings(m_environment.settings ? nullptr : AppSettings::openApplicationSettings())
    , m_settings(m_environment.settings ? m_environment.settings : m_ownSettings.get())
    , m_authService(installAccountServices(m_environment.cloud ? *m_environment.cloud : cloud::CloudServices::shared()))
{
    initialize();
}

QuiblyApp::~QuiblyApp() = default;

void QuiblyApp::initialize()
{
    appLog(QStringLiteral("🚀 QuiblyApp init() 開始"));

    cloud::CloudServices& cloud = m_environment.cloud ? *m_environment.cloud : cloud::CloudServices::shared();
    cloud::local::registerTeamFunctions(cloud);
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

    PermissionChecksPlatform* permissions
        = m_environment.permissions ? m_environment.permissions : &PermissionChecksPlatform::shared();
    if (m_environment.afterFirstWindow) {
        // Both only log: asked without waiting once the window shows.
        m_environment.afterFirstWindow([permissions] {
            checkAccessibilityPermission(permissions->accessibility());
            logNotificationAuthorization(permissions->notifier());
        });
    } else {
        // Answered before the services start, so the log shows the steps in their order; a
        // bus that does not answer within the short wait counts as not trusted.
        checkAccessibilityPermissionNow(permissions->accessibility(), accessibilityCheckTimeout);
        logNotificationAuthorization(permissions->notifier());
    }

    setupServices();
    appLog(QStringLiteral("🚀 QuiblyApp init() 完了"));
}

AppState& QuiblyApp::appState()
{
    if (!m_appState) {
        if (m_environment.afterFirstWindow) {
            // Loading the reachability backend (a plugin) waits for the window; until then the
            // network counts as there, as it does before any backend answers.
            NetworkService::installShared(std::make_unique<NetworkService>(NetworkService::Monitoring::manual));
            m_environment.afterFirstWindow(
                [] { NetworkService::shared().startMonitoring(ReachabilitySource::system()); });
        }
        auto accounts = std::make_unique<ServiceAccountsGateway>(m_authService, UserService::shared(), [] {
            const std::optional<TeamData>& team = TeamService::shared().currentTeam();
            return team ? team->customPrompt : std::nullopt;
        });
        m_desktopParts = std::make_unique<StartupDesktopParts>(std::move(accounts));
        AppDependencies deps = m_desktopParts->dependencies();
        if (m_environment.afterFirstWindow && deps.secretStore) {
            // The keyring's client library and its round trips wait for the window too; the
            // stored API key (no window shows it) is read once the window is on screen.
            m_heldSecrets = std::make_unique<HeldSecretStore>(*deps.secretStore);
            deps.secretStore = m_heldSecrets.get();
            m_environment.afterFirstWindow([held = m_heldSecrets.get()] { held->release(); });
        }
        deps.settings = m_settings;
        deps.reply.selectTone = m_environment.selectTone;
        m_appState = std::make_unique<AppState>(std::move(deps));
    }
    return *m_appState;
}

SoundPlayer* QuiblyApp::soundPlayer() const
{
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

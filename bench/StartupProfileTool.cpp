// Makes the profile the start-up bench launches Quibly with: an account signed up on the
// embedded backend under $XDG_DATA_HOME (so the next start finds a kept session), its user
// document written, and the onboarding marked as done in the settings under $XDG_CONFIG_HOME,
// the way a user who has used Quibly for a while starts it. Run it with the same XDG folders
// as the app.
//   usage: startup_profile <email> <password>
#include "BuildConfig.h"
#include "app/AppSettings.h"
#include "app/AppSettingsKeys.h"
#include "cloud/CloudServices.h"
#include "services/AuthService.h"
#include "services/UserService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <cstdio>

namespace {

QCoro::Task<int> makeProfile(QString email, QString password)
{
    try {
        co_await AuthService::shared().signUp(email, password);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup_profile: sign-up failed: %s\n", error.what());
        co_return 1;
    }
    QElapsedTimer waited;
    waited.start();
    while (!UserService::shared().hasUserData() && waited.elapsed() < 10000)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (!UserService::shared().hasUserData()) {
        std::fprintf(stderr, "startup_profile: the user document never arrived\n");
        co_return 1;
    }
    std::unique_ptr<AppSettings> settings = AppSettings::openApplicationSettings();
    settings->setValue(SettingKeys::hasCompletedOnboarding, true);
    settings->sync();
    co_return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The names the app opens its settings and data under.
    QCoreApplication::setApplicationName(QString::fromUtf8(BuildConfig::productName));
    QCoreApplication::setOrganizationName(QStringLiteral("Quibly"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: startup_profile <email> <password>\n");
        return 2;
    }
    AuthService::shared().initialize();
    UserService::shared().initialize();
    int result = 1;
    const QString email = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    // Started from the event loop, so that its quit() is never lost before exec().
    QTimer::singleShot(0, &app, [&] {
        [](QString email, QString password, int& out) -> QCoro::Task<> {
            out = co_await makeProfile(std::move(email), std::move(password));
            QCoreApplication::quit();
        }(email, password, result);
    });
    QCoreApplication::exec();
    return result;
}

/*
 * Starts the application: QApplication has to exist before the startup object, and `startup`,
 * declared after it, is destroyed before it once the event loop has ended.
 */
#include "BuildConfig.h"
#include "common/StartTrace.h"
#include "screens/main/MainWindowStartup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    StartTrace::mark("main");
    QApplication app(argc, argv);
    StartTrace::mark("application object made");
    QApplication::setApplicationName(QString::fromUtf8(BuildConfig::productName));
    QApplication::setOrganizationName(QStringLiteral("Quibly"));
    QApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::version));

    MainWindowStartup startup;
    startup.start();
    return QApplication::exec();
}

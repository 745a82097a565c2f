#include "BuildConfig.h"
#include "screens/main/MainWindowStartup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(BuildConfig::productName));
    QApplication::setOrganizationName(QStringLiteral("Quibly"));
    QApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::version));

    MainWindowStartup startup;
    startup.start();
    return QApplication::exec();
}

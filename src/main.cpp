#include "app/AppLog.h"

#include "BuildConfig.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(BuildConfig::productName));
    QApplication::setOrganizationName(QStringLiteral("Quibly"));
    QApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::version));
    QApplication::setQuitOnLastWindowClosed(false);

    appLog(QStringLiteral("🚀 Quibly 起動 (version %1)").arg(QApplication::applicationVersion()));
    return QApplication::exec();
}

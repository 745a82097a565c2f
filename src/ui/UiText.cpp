#include "ui/UiText.h"

#include "common/LocalizationService.h"

#include <QCoreApplication>

QString tr3(const QString& ja, const QString& en, const QString& zh)
{
    return LocalizationService::shared().text(ja, en, zh);
}

QString trKey(const char* japanese)
{
    return QCoreApplication::translate("Quibly", japanese);
}

void bindToLanguage(QObject* owner, std::function<void()> refresh)
{
    refresh();
    QObject::connect(&LocalizationService::shared(), &LocalizationService::currentLanguageChanged, owner,
                     [refresh = std::move(refresh)](AppLanguage) { refresh(); });
}

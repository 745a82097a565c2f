#include "ui/UiText.h"

#include "common/LocalizationService.h"

#include <QCoreApplication>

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

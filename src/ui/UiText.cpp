/*
 * Calls the refresh first, then moves it into a connection that ends with the owner.
 */
#include "ui/UiText.h"

#include "common/LocalizationService.h"

void bindToLanguage(QObject* owner, std::function<void()> refresh)
{
    refresh();
    QObject::connect(&LocalizationService::shared(), &LocalizationService::currentLanguageChanged, owner,
        [refresh = std::move(refresh)](AppLanguage) { refresh(); });
}

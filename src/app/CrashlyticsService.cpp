/*
 * Makes the one shared instance on first use and hands it out.
 */
#include "app/CrashlyticsService.h"

CrashlyticsService& CrashlyticsService::shared()
{
    static CrashlyticsService instance;
    return instance;
}

void CrashlyticsService::breadcrumb(const QString& line)
{
    Q_UNUSED(line);
}

/*
 * Maps each settings tab to the symbol name and the title its button shows. Neither switch has a
 * default label, so a compiler that warns about unhandled enumerators can point out a new tab
 * without its case.
 */
#include "screens/settings/SettingsTab.h"

QString settingsTabSymbol(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("gear");
    case SettingsTab::shortcuts:
        return QStringLiteral("keyboard");
    case SettingsTab::team:
        return QStringLiteral("person.3");
    case SettingsTab::permissions:
        return QStringLiteral("lock.shield");
    case SettingsTab::feedback:
        return QStringLiteral("envelope");
    }
    // Reached only by a value outside the enumerators, which gets a null string.
    return {};
}

QString settingsTabTitle(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("一般");
    case SettingsTab::shortcuts:
        return QStringLiteral("ショートカット");
    case SettingsTab::team:
        return QStringLiteral("チーム");
    case SettingsTab::permissions:
        return QStringLiteral("許可");
    case SettingsTab::feedback:
        return QStringLiteral("お問い合わせ");
    }
    return {};
}

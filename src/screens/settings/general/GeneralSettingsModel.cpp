/*
 * Sets up the queue for cloud writes and holds the save step shared by all models.
 */
#include "screens/settings/general/GeneralSettingsModel.h"

#include "screens/settings/general/GeneralSettingsSyncQueue.h"

// The lambda calls a pure virtual, so the queue must not run it before the derived constructor is
// done.
GeneralSettingsModel::GeneralSettingsModel(QObject* parent)
    : QObject(parent)
    , m_syncQueue(new GeneralSettingsSyncQueue([this] { return saveAllSettingsToCloud(); }, this))
{
}

GeneralSettingsModel::~GeneralSettingsModel() = default;

void GeneralSettingsModel::saveAndSync()
{
    // Checked first, so that a half-applied snapshot is neither saved nor queued.
    if (isLoadingFromFirestore())
        return;
    saveSettings();
    if (isLoggedIn())
        m_syncQueue->request();
}

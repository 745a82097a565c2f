#pragma once

#include "screens/settings/SettingsView.h"

#include <QWidget>

// The Settings window (Ctrl+,): a top-level window around a SettingsView. Closing it only
// hides it, but drops the view with everything in it (the selected tab, an unsent message),
// so that it opens again on the general tab with fresh content.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(SettingsView::TabFactories tabs, QWidget* parent = nullptr);

    SettingsView* settingsView() const { return m_view; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildView();

    SettingsView::TabFactories m_tabs;
    SettingsView* m_view = nullptr;
};

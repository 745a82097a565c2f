#pragma once

#include "screens/settings/SettingsTab.h"

#include <QAbstractButton>

// One button of the settings tab bar: the tab's symbol above its title, on a light accent
// background while selected. The whole padded rectangle takes the click.
class SettingsTabButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsTabButton(SettingsTab tab, QWidget* parent = nullptr);

    SettingsTab tab() const { return m_tab; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsTab m_tab;
    bool m_selected = false;
};

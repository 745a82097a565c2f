#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// One row of the permissions tab: icon, title, description, and either the green "granted"
// label or the grant button (whose clicked signal the tab connects).
class PermissionsTabRow final : public QWidget {
    Q_OBJECT

public:
    PermissionsTabRow(const QString& icon, const QColor& iconColor, const QString& title, const QString& description,
        QWidget* parent = nullptr);

    void setGranted(bool granted);
    bool isGranted() const { return m_granted; }
    QPushButton* grantButton() const { return m_grantButton; }
    QWidget* grantedLabel() const { return m_grantedLabel; }

private:
    bool m_granted = false;
    QWidget* m_grantedLabel;
    QPushButton* m_grantButton;
};

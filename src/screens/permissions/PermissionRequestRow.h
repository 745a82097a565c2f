#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// One permission of the permission sheet: icon, title, one-line description, and either a
// green check mark (granted) or a "許可する" button that runs the row's action.
class PermissionRequestRow final : public QWidget {
    Q_OBJECT

public:
    PermissionRequestRow(QString icon, const QString& title, const QString& description, std::function<void()> action,
        QWidget* parent = nullptr);

    void setGranted(bool granted);
    bool isGranted() const { return m_granted; }
    QPushButton* grantButton() const { return m_grantButton; }

private:
    void updateIcon();

    QString m_icon;
    bool m_granted = false;
    QLabel* m_iconLabel;
    QLabel* m_checkMark;
    QPushButton* m_grantButton;
};

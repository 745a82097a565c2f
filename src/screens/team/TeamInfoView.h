#pragma once

#include "services/TeamData.h"
#include "services/UserData.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class TeamService;

// The team's name, member count and the viewer's role, with an in-place rename for
// administrators. A new team value from the listener replaces the shown values but keeps an
// open editor and its text.
class TeamInfoView final : public QWidget {
    Q_OBJECT

public:
    // The service must outlive the view.
    TeamInfoView(TeamData team, UserData userData, TeamService& teamService, QWidget* parent = nullptr);

    void setValues(const TeamData& team, const UserData& userData);

    bool isAdmin() const { return m_team.isAdmin(m_userData.uid); }
    // True while the editor (not the display) is on screen.
    bool showsEditor() const;

    QLabel* nameLabel() const { return m_name; }
    QPushButton* editButton() const { return m_edit; }
    QLineEdit* nameField() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* memberCountLabel() const { return m_memberCount; }
    QLabel* roleLabel() const { return m_role; }
    QLabel* roleSymbol() const { return m_roleSymbol; }

    void startEditing();
    void saveName();
    void cancelEditing();

private:
    QWidget* buildNameRow();
    QWidget* buildValueRow(const QString& caption, QLabel*& value, QLabel** symbol);
    void refresh();
    // Switches between display (0) and editor (1) without letting the focus jump elsewhere.
    void showNamePage(int index);

    TeamData m_team;
    UserData m_userData;
    TeamService& m_teamService;
    bool m_isEditingName = false;

    QStackedWidget* m_nameStack = nullptr;
    QLabel* m_name = nullptr;
    QPushButton* m_edit = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_memberCount = nullptr;
    QLabel* m_roleSymbol = nullptr;
    QLabel* m_role = nullptr;
};

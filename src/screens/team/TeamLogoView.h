#pragma once

#include "screens/team/TeamLogoSource.h"
#include "services/TeamData.h"
#include "services/UserData.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMessageBox;
class QPushButton;
class Spinner;
class TeamService;

// The logo box: the team's logo (or a placeholder) and, for administrators, choosing a new
// image file and removing the logo after a confirmation. Files are checked, decoded and
// encoded on a worker thread; the JPEG goes to the team service, and the new address comes
// back through the team listener.
class TeamLogoView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int tileSize = 80;

    // The service must outlive the view.
    TeamLogoView(
        TeamData team, UserData userData, TeamService& teamService, TeamLogoSource source, QWidget* parent = nullptr);

    void setValues(const TeamData& team, const UserData& userData);

    bool isAdmin() const { return m_team.isAdmin(m_userData.uid); }
    bool hasLogo() const { return m_team.logoURL.has_value(); }
    // True while a chosen file is being read and encoded.
    bool isPreparing() const { return m_isPreparing; }
    // True while the tile shows a loaded logo (not the placeholder or the loading indicator).
    bool showsLogo() const { return m_showsLogo; }
    bool isLoadingLogo() const { return m_isLoadingLogo; }

    QLabel* tile() const { return m_tile; }
    QPushButton* changeButton() const { return m_change; }
    QPushButton* deleteButton() const { return m_delete; }
    QLabel* adminNote() const { return m_note; }
    QLabel* errorLabel() const { return m_error; }
    QMessageBox* deleteConfirmation() const;

    // The change button: a window-modal file dialog whose choice goes to handleImport().
    void chooseFile();
    // The dialog's result: the first file is checked, encoded and uploaded; an empty list only
    // clears the error text.
    void handleImport(const QStringList& files);
    // The delete button: the confirmation; its destructive button runs deleteLogo().
    void confirmDelete();
    void deleteLogo();

signals:
    // The tile finished loading the logo (or fell back to the placeholder).
    void logoLoaded();

private:
    void loadLogo();
    void showPlaceholder();
    void showImage(const QImage& image);
    void refresh();

    TeamData m_team;
    UserData m_userData;
    TeamService& m_teamService;
    TeamLogoSource m_source;
    bool m_isPreparing = false;
    bool m_showsLogo = false;
    bool m_isLoadingLogo = false;
    quint64 m_loadGeneration = 0;

    QLabel* m_tile;
    Spinner* m_tileSpinner;
    QPushButton* m_change;
    QPushButton* m_delete;
    QLabel* m_note;
    Spinner* m_busy;
    QLabel* m_error;
    QPointer<QMessageBox> m_confirmation;
};

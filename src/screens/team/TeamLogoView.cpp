/*
 * Shows the logo tile and runs three asynchronous jobs: importing a chosen file, deleting the logo
 * and loading the picture behind the current address. Each job is a coroutine started through
 * WidgetTask, and each passes OwnerGone on ahead of its other handlers, so it ends without
 * touching the view again. Import and deletion leave m_team alone; the new state arrives through
 * setValues(), which refreshes the buttons and reloads the picture if the address differs. Loads
 * can overlap, and m_loadGeneration lets only the latest one change the tile.
 */
#include "screens/team/TeamLogoView.h"

#include "common/AppLog.h"
#include "screens/team/TeamConfirmation.h"
#include "screens/team/TeamGroupBox.h"
#include "screens/team/TeamLogoFile.h"
#include "screens/team/TeamStyle.h"
#include "services/TeamService.h"
#include "ui/IconProvider.h"
#include "ui/Spinner.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"
#include "ui/WidgetTask.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int cornerRadius = 12;

QString deleteText()
{
    return trKey("削除");
}

// Draws in device pixels and labels the pixmap with the ratio afterwards: at a ratio of 2 the side
// is 160 pixels and the corner radius 24, and the tile still shows 80 wide.
QPixmap roundedTile(const QImage& image, qreal dpr)
{
    const int side = qRound(TeamLogoView::tileSize * dpr);
    // Scaled to fill, centred, then clipped to the rounded square.
    const QImage filled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), cornerRadius * dpr, cornerRadius * dpr);
    painter.setClipPath(clip);
    // The overhang is split evenly. With a side of 80, a 200 x 100 image is scaled to 160 x 80 and
    // drawn at x = (80 - 160) / 2 = -40, so its middle remains.
    painter.drawImage(QPoint((side - filled.width()) / 2, (side - filled.height()) / 2), filled);
    painter.end();
    // Set only after painting: a painter opened on a pixmap that already carries the ratio would
    // work in logical coordinates, and the device pixel sizes above would come out too large.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QPixmap placeholderTile(const QColor& symbolColor, qreal dpr)
{
    const int side = qRound(TeamLogoView::tileSize * dpr);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(128, 128, 128, 26));
    painter.drawRoundedRect(QRectF(0, 0, side, side), cornerRadius * dpr, cornerRadius * dpr);
    // At a ratio of 2 the symbol is 72 pixels in a side of 160, so it starts at (160 - 72) / 2 =
    // 44.
    const int symbol = qRound(36 * dpr);
    painter.drawPixmap((side - symbol) / 2, (side - symbol) / 2,
        IconProvider::pixmap(QStringLiteral("building.2"), symbol, symbolColor, 1.0));
    painter.end();
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

} // namespace

TeamLogoView::TeamLogoView(
    TeamData team, UserData userData, TeamService& teamService, TeamLogoSource source, QWidget* parent)
    : QWidget(parent)
    , m_team(std::move(team))
    , m_userData(std::move(userData))
    , m_teamService(teamService)
    , m_source(std::move(source))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);
    box->setTitle(QStringLiteral("photo.circle"), trKey("チームロゴ"));

    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    m_tile = new QLabel(box);
    m_tile->setFixedSize(tileSize, tileSize);
    m_tile->setAlignment(Qt::AlignCenter);
    auto* tileLayout = new QVBoxLayout(m_tile);
    m_tileSpinner = new Spinner(16, m_tile);
    tileLayout->addWidget(m_tileSpinner, 0, Qt::AlignCenter);
    m_tileSpinner->hide();
    row->addWidget(m_tile);

    auto* actions = new QVBoxLayout();
    actions->setSpacing(8);
    m_change = new QPushButton(box);
    TeamStyle::makeProminent(m_change, true);
    m_delete = new QPushButton(deleteText(), box);
    m_delete->setIcon(IconProvider::pixmap(QStringLiteral("trash"), 14, UiStyle::red(), devicePixelRatioF()));
    TeamStyle::makeBordered(m_delete, true, true);
    m_note = new QLabel(trKey("ロゴの変更は管理者のみ可能です"), box);
    UiStyle::setFont(m_note, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_note, UiStyle::secondary(this));
    m_note->setWordWrap(true);
    m_busy = new Spinner(13, box);
    actions->addStretch(1);
    actions->addWidget(m_change, 0, Qt::AlignLeft);
    actions->addWidget(m_delete, 0, Qt::AlignLeft);
    actions->addWidget(m_note);
    actions->addWidget(m_busy, 0, Qt::AlignLeft);
    actions->addStretch(1);
    row->addLayout(actions, 1);
    box->rows()->addLayout(row);

    m_error = TeamStyle::errorLabel(box);
    box->rows()->addWidget(m_error);
    auto* hint = new QLabel(trKey("推奨: 正方形の画像（256×256px以上）"), box);
    UiStyle::setFont(hint, UiStyle::TextStyle::caption);
    UiStyle::setForeground(hint, UiStyle::secondary(this));
    hint->setWordWrap(true);
    box->rows()->addWidget(hint);
    layout->addWidget(box);

    connect(m_change, &QPushButton::clicked, this, &TeamLogoView::chooseFile);
    connect(m_delete, &QPushButton::clicked, this, &TeamLogoView::confirmDelete);
    connect(&m_teamService, &TeamService::isLoadingChanged, this, &TeamLogoView::refresh);
    refresh();
    // With no address, or a refused one, this emits logoLoaded() during construction, before the
    // creator can connect to it; such a caller has to read isLoadingLogo() and showsLogo()
    // instead.
    loadLogo();
}

void TeamLogoView::setValues(const TeamData& team, const UserData& userData)
{
    // Only a new address means a new picture: every reply of any member rewrites the team's
    // update time, and reloading on that would blink the tile and fetch the file each time.
    const bool addressChanged = team.logoURL != m_team.logoURL;
    // Assigned only after the comparison above, which needs the old address.
    m_team = team;
    m_userData = userData;
    refresh();
    if (addressChanged)
        loadLogo();
}

void TeamLogoView::chooseFile()
{
    // The button is hidden from other members, but the method is public, so the role is checked
    // here too.
    if (!isAdmin())
        return;
    // A missing pictures folder would open the home folder with "Pictures" typed in as the
    // file name.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    auto* dialog = new QFileDialog(window(), trKey("ロゴ画像を選択"), folder);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The list of patterns (upper case too: a native chooser may match them case by case) is
    // far wider than the file type box of Qt's own dialog; the box shows the named types.
    dialog->setNameFilter(trKey("画像")
        + QStringLiteral(" (JPEG, PNG, HEIC) (*.jpg *.jpeg *.png *.heic *.heif *.JPG *.JPEG *.PNG *.HEIC *.HEIF)"));
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    // open() returns at once and the view keeps no pointer to the dialog, so the dialog has to
    // free itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::filesSelected, this, &TeamLogoView::handleImport);
    dialog->open();
}

void TeamLogoView::handleImport(const QStringList& files)
{
    TeamStyle::setError(m_error, {});
    // A file chosen while another is still being prepared is dropped, not queued.
    if (files.isEmpty() || m_isPreparing)
        return;
    const QString path = files.first();
    m_isPreparing = true;
    refresh();
    WidgetTask::start(this, [this, path](WidgetTask task) -> QCoro::Task<> {
        const TeamLogoFile::Prepared prepared = co_await task.guard(TeamLogoFile::prepareAsync(path));
        // Lowered before the upload, on success and failure alike; from here refresh() has only
        // the service's isLoading() to keep the buttons disabled.
        m_isPreparing = false;
        refresh();
        if (prepared.failure != TeamLogoFile::Failure::none) {
            TeamStyle::setError(m_error, TeamLogoFile::failureText(prepared.failure));
            co_return;
        }
        // Remembered now because setValues() can replace m_team while the upload is awaited. If
        // the address is A before and after, the picture is reloaded below; if it went from A to
        // B, setValues() has already started that load.
        const std::optional<QString> addressBefore = m_team.logoURL;
        QString failure;
        try {
            co_await task.guard(m_teamService.uploadLogo(prepared.jpeg));
        } catch (const WidgetTask::OwnerGone&) {
            // Must be caught ahead of the general handler, which would swallow it and let the
            // coroutine go on to use m_error.
            throw;
        } catch (...) {
            failure = TeamStyle::describe(std::current_exception());
        }
        // Runs after a success as well, where the empty text clears the label.
        TeamStyle::setError(m_error, failure);
        // Each team has one logo file, so a replaced logo usually keeps its address and the
        // listener brings no change that would load it. A first logo's new address loads
        // through setValues().
        if (failure.isEmpty() && addressBefore && m_team.logoURL == addressBefore)
            loadLogo();
    });
}

QMessageBox* TeamLogoView::deleteConfirmation() const
{
    return m_confirmation;
}

void TeamLogoView::confirmDelete()
{
    // m_confirmation is a QPointer and turns null when the dialog is destroyed, so repeated clicks
    // do not stack dialogs, yet the question can be asked again later.
    if (!isAdmin() || m_confirmation)
        return;
    m_confirmation = TeamConfirmation::ask(this, trKey("ロゴを削除しますか？"),
        trKey("チームロゴを削除します。この操作は取り消せません。"), deleteText(), [this] { deleteLogo(); });
}

void TeamLogoView::deleteLogo()
{
    TeamStyle::setError(m_error, {});
    WidgetTask::start(this, [this](WidgetTask task) -> QCoro::Task<> {
        QString failure;
        try {
            co_await task.guard(m_teamService.deleteLogo());
        } catch (const WidgetTask::OwnerGone&) {
            throw;
        } catch (...) {
            failure = TeamStyle::describe(std::current_exception());
        }
        // A success changes nothing here: the placeholder and the hidden delete button follow when
        // setValues() brings a team without an address.
        if (!failure.isEmpty())
            TeamStyle::setError(m_error, failure);
    });
}

// Starts a load that outdates those still running. Say load 1 awaits its download when a new
// address starts load 2: on resuming, load 1 holds generation 1 while m_loadGeneration is 2, so it
// returns and leaves the tile to load 2.
void TeamLogoView::loadLogo()
{
    const quint64 generation = ++m_loadGeneration;
    // An outdated load returns before its own clean-up, so its flag and spinner are reset here,
    // also for the early exits below.
    m_isLoadingLogo = false;
    m_tileSpinner->hide();
    if (!m_team.logoURL || !QUrl(*m_team.logoURL, QUrl::StrictMode).isValid()) {
        showPlaceholder();
        return;
    }
    const std::optional<QString> storePath = m_source.pathFor(*m_team.logoURL);
    if (!storePath) {
        showPlaceholder();
        return;
    }
    m_isLoadingLogo = true;
    m_showsLogo = false;
    m_tile->clear();
    m_tileSpinner->show();
    const QString path = *storePath;
    WidgetTask::start(this, [this, generation, path](WidgetTask task) -> QCoro::Task<> {
        // A missing, refused or oversized object shows the placeholder like an undecodable one.
        TeamLogoFile::Decoded decoded;
        std::optional<QByteArray> bytes;
        try {
            QByteArray downloaded = co_await task.guard(m_source.download(path));
            bytes = std::move(downloaded);
        } catch (const WidgetTask::OwnerGone&) {
            throw;
        } catch (const std::exception& error) {
            appLog(QStringLiteral("⚠️ チームロゴを読み込めません: ")
                + QString::fromUtf8(error.what()).left(200));
        }
        if (bytes) {
            TeamLogoFile::Decoded result = co_await task.guard(TeamLogoFile::decodeAsync(*bytes));
            decoded = std::move(result);
        }
        // Checked after the last suspension point. The rest runs in one go on the GUI thread, so
        // no newer load can start between this test and the drawing.
        if (generation != m_loadGeneration)
            co_return;
        m_isLoadingLogo = false;
        m_tileSpinner->hide();
        // Testing the image is enough: decode() returns a null image with each of its failures,
        // and a failed download leaves the default one.
        if (decoded.image.isNull())
            showPlaceholder();
        else
            showImage(decoded.image);
    });
}

void TeamLogoView::showPlaceholder()
{
    m_showsLogo = false;
    m_tile->setPixmap(placeholderTile(UiStyle::secondary(this), devicePixelRatioF()));
    emit logoLoaded();
}

void TeamLogoView::showImage(const QImage& image)
{
    m_showsLogo = true;
    m_tile->setPixmap(roundedTile(image, devicePixelRatioF()));
    emit logoLoaded();
}

// Derives the whole button state from the team, the user and the two busy sources, so it has to
// run after a change to any of them.
void TeamLogoView::refresh()
{
    const bool admin = isAdmin();
    // The service's flag does not tell who started the operation, so work begun from another box
    // on the same service disables these buttons too.
    const bool busy = m_teamService.isLoading() || m_isPreparing;
    m_change->setVisible(admin);
    m_change->setIcon(
        IconProvider::pixmap(hasLogo() ? QStringLiteral("arrow.triangle.2.circlepath") : QStringLiteral("plus.circle"),
            14, Qt::white, devicePixelRatioF()));
    m_change->setText(hasLogo() ? trKey("ロゴを変更") : trKey("ロゴを設定"));
    m_delete->setVisible(admin && hasLogo());
    m_note->setVisible(!admin);
    m_change->setEnabled(!busy);
    m_delete->setEnabled(!busy);
    m_busy->setVisible(busy);
}

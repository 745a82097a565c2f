/*
 * Turns the result of an update check into a message box. The constructor listens to the updater
 * and drops automatic results that bring no update; present() then closes a box still open, builds
 * a new one, lets the fill function for the result's kind add texts and buttons, and opens it
 * without blocking. The box deletes itself on close, which also clears m_box.
 */
#include "ui/update/SparkleUpdaterPresenter.h"

#include "app/update/SparkleUpdater.h"
#include "common/LocalizationService.h"

#include "BuildConfig.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

void fillUpdateAvailable(QMessageBox& box, const AppcastCheckResult& result)
{
    box.setIcon(QMessageBox::Information);
    box.setText(trKey("新しいバージョンがあります"));
    // The two-argument arg() replaces both markers in one pass, so a version text that itself
    // contains %2 is not expanded.
    box.setInformativeText(trKey("Quibly %1 が公開されています (現在のバージョン: %2)。")
                               .arg(result.entry.version, result.currentVersion));
    if (!result.entry.notes.isEmpty())
        box.setDetailedText(result.entry.notes);

    QPushButton* open = box.addButton(trKey("ダウンロードページを開く"), QMessageBox::AcceptRole);
    box.addButton(trKey("後で"), QMessageBox::RejectRole);
    box.setDefaultButton(open);
    // A copy for the lambda: `result` is only a reference, and the click comes after present() has
    // returned.
    const QUrl url = result.entry.downloadUrl;
    QObject::connect(open, &QPushButton::clicked, &box, [url] {
        // The feed reader already refused anything but https; check again where the URL leaves us.
        if (Appcast::isAllowedDownloadUrl(url))
            QDesktopServices::openUrl(url);
    });
}

void fillUpToDate(QMessageBox& box, const AppcastCheckResult& result)
{
    box.setIcon(QMessageBox::Information);
    box.setText(trKey("最新の状態です"));
    box.setInformativeText(trKey("Quibly %1 は最新バージョンです。").arg(result.currentVersion));
    box.addButton(QMessageBox::Ok);
}

void fillFailed(QMessageBox& box, const AppcastCheckResult& result)
{
    box.setIcon(QMessageBox::Warning);
    box.setText(trKey("アップデートを確認できませんでした"));
    box.setInformativeText(result.errorDescription);
    box.addButton(QMessageBox::Ok);
}

} // namespace

SparkleUpdaterPresenter::SparkleUpdaterPresenter(SparkleUpdater& updater, QObject* parent)
    : QObject(parent)
{
    // `this` as the context ends the connection when the presenter is destroyed.
    connect(
        &updater, &SparkleUpdater::checkFinished, this, [this](const AppcastCheckResult& result, bool userInitiated) {
            if (userInitiated || result.kind == AppcastCheckResult::Kind::updateAvailable)
                present(result);
        });
}

void SparkleUpdaterPresenter::present(const AppcastCheckResult& result)
{
    if (m_box)
        m_box->close();

    // activeWindow() may be null; the box then has no parent.
    auto* box = new QMessageBox(QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QString::fromUtf8(BuildConfig::productName));
    switch (result.kind) {
    case AppcastCheckResult::Kind::updateAvailable:
        fillUpdateAvailable(*box, result);
        break;
    case AppcastCheckResult::Kind::upToDate:
        fillUpToDate(*box, result);
        break;
    case AppcastCheckResult::Kind::failed:
        fillFailed(*box, result);
        break;
    }
    // Versions, notes and error texts come from the feed or the network: shown as rich text
    // they could carry live links, so every text of the box is plain.
    box->setTextFormat(Qt::PlainText);
    // Has to come after the fill functions: setInformativeText() creates a label of its own, which
    // would not be found earlier.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    m_box = box;
    box->open();
}

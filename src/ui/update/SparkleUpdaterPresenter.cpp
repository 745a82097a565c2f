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
    box.setText(tr3("新しいバージョンがあります", "A new version is available", "有新版本可用"));
    box.setInformativeText(tr3("Quibly %1 が公開されています (現在のバージョン: %2)。",
        "Quibly %1 is available (you have %2).", "Quibly %1 已发布（当前版本：%2）。")
                               .arg(result.entry.version, result.currentVersion));
    if (!result.entry.notes.isEmpty())
        box.setDetailedText(result.entry.notes);

    QPushButton* open
        = box.addButton(tr3("ダウンロードページを開く", "Open Download Page", "打开下载页面"), QMessageBox::AcceptRole);
    box.addButton(tr3("後で", "Later", "稍后"), QMessageBox::RejectRole);
    box.setDefaultButton(open);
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
    box.setText(tr3("最新の状態です", "You're up to date", "已是最新版本"));
    box.setInformativeText(
        tr3("Quibly %1 は最新バージョンです。", "Quibly %1 is the newest version.", "Quibly %1 是最新版本。")
            .arg(result.currentVersion));
    box.addButton(QMessageBox::Ok);
}

void fillFailed(QMessageBox& box, const AppcastCheckResult& result)
{
    box.setIcon(QMessageBox::Warning);
    box.setText(tr3("アップデートを確認できませんでした", "Could not check for updates", "无法检查更新"));
    box.setInformativeText(result.errorDescription);
    box.addButton(QMessageBox::Ok);
}

} // namespace

SparkleUpdaterPresenter::SparkleUpdaterPresenter(SparkleUpdater& updater, QObject* parent)
    : QObject(parent)
{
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
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    m_box = box;
    box->open();
}

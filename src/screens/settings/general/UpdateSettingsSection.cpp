/*
 * Shows the version, the update switches and the age of the last check, as a view of
 * SparkleUpdater and LaunchAtLogin. User clicks go to these services, and the show methods read
 * the state back from them; the updater's signals trigger this for its own values, while
 * switchLaunchAtLogin does it directly. The age also changes with time alone, so showLastCheck
 * arms a single-shot timer that calls it again when the text is due to change. The build methods
 * must run before the connections, because they create the widgets being connected.
 */
#include "screens/settings/general/UpdateSettingsSection.h"

#include "app/update/SparkleUpdater.h"
#include "common/AppLog.h"
#include "platform/LaunchAtLogin.h"
#include "ui/IconProvider.h"
#include "ui/SectionBox.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    UiStyle::setFont(label, UiStyle::TextStyle::caption);
    UiStyle::setForeground(label, UiStyle::secondary(parent));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Joins a number with the suffix for the current interface language. The English suffixes bring
// their own leading space, and only 1 takes the singular: 1 gives "1 second ago", 0 gives "0
// seconds ago".
QString countText(qint64 n, const char* ja, const char* enOne, const char* enMany, const char* zh)
{
    const QString number = QString::number(n);
    return pickText(LocalizationService::shared().currentLanguage(), number + QString::fromUtf8(ja),
        number + QString::fromUtf8(n == 1 ? enOne : enMany), number + QString::fromUtf8(zh));
}

} // namespace

UpdateSettingsSection::UpdateSettingsSection(SparkleUpdater& updater, LaunchAtLogin* launchAtLogin, QWidget* parent)
    : QWidget(parent)
    , m_updater(updater)
    , m_launchAtLoginService(launchAtLogin)
    , m_section(new SectionBox(this))
    , m_clock(new QTimer(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_section);
    bindToLanguage(m_section, [this] { m_section->setHeader(trKey("アップデート")); });

    m_section->addRow(buildVersionRow());
    m_automatic = followKey(new QCheckBox(this), "自動的にアップデートを確認", &QCheckBox::setText);
    m_section->addRow(m_automatic);
    // Shown as written: the platform's own toggle label, not a translation key.
    m_launchAtLogin = new QCheckBox(QStringLiteral("ログイン時に自動起動"), this);
    // One box row for both, so that the absent last-check row leaves no empty separator.
    auto* lastRows = new QVBoxLayout;
    lastRows->setContentsMargins(0, 0, 0, 0);
    lastRows->setSpacing(6);
    lastRows->addWidget(m_launchAtLogin);
    lastRows->addWidget(buildLastCheckRow());
    m_section->addRow(lastRows);

    connect(m_checkButton, &QPushButton::clicked, this, &UpdateSettingsSection::manualUpdateCheck);
    // clicked reports user actions alone, so the setChecked in showAutomaticChecks does not write
    // the value back to the updater.
    connect(
        m_automatic, &QCheckBox::clicked, this, [this](bool on) { m_updater.setAutomaticallyChecksForUpdates(on); });
    connect(m_launchAtLogin, &QCheckBox::clicked, this, &UpdateSettingsSection::switchLaunchAtLogin);
    connect(&m_updater, &SparkleUpdater::automaticallyChecksForUpdatesChanged, this,
        &UpdateSettingsSection::showAutomaticChecks);
    connect(&m_updater, &SparkleUpdater::lastUpdateCheckDateChanged, this, &UpdateSettingsSection::showLastCheck);
    // Each run of showLastCheck works out its own next delay, so a repeating interval would be
    // wrong as soon as the unit changes.
    m_clock->setSingleShot(true);
    connect(m_clock, &QTimer::timeout, this, &UpdateSettingsSection::showLastCheck);

    // The age is composed from a number and a suffix, not looked up by one key, so a language
    // change has to run showLastCheck again.
    bindToLanguage(this, [this] { showLastCheck(); });
    showAutomaticChecks();
    showLaunchAtLogin();
}

QWidget* UpdateSettingsSection::buildVersionRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(followKey(captionLabel(QString(), row), "現在のバージョン", &QLabel::setText));
    m_version = new QLabel(QCoreApplication::translate("Quibly", "v%1").arg(applicationVersion()), row);
    UiStyle::setFont(m_version, UiStyle::TextStyle::body);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_version);
    layout->addLayout(texts);
    layout->addStretch(1);
    m_checkButton = followKey(new QPushButton(row), "アップデートを確認", &QPushButton::setText);
    // White matches the text colour in the style sheet below, as the icon sits on the same blue
    // background.
    m_checkButton->setIcon(
        QIcon(IconProvider::pixmap(QStringLiteral("arrow.down.circle"), 14, Qt::white, devicePixelRatioF())));
    // The two-argument arg() fills %1 with the normal colour and %2 with a darker one for the
    // pressed state.
    m_checkButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 10px; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(UiStyle::blue().name(), UiStyle::blue().darker(120).name()));
    layout->addWidget(m_checkButton);
    return row;
}

QWidget* UpdateSettingsSection::buildLastCheckRow()
{
    // Held as a member so that showLastCheck can hide caption and time together while no check has
    // been made.
    m_lastCheckRow = new QWidget(this);
    auto* layout = new QHBoxLayout(m_lastCheckRow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(followKey(captionLabel(QString(), m_lastCheckRow), "最終チェック", &QLabel::setText));
    layout->addStretch(1);
    m_lastCheck = captionLabel(QString(), m_lastCheckRow);
    layout->addWidget(m_lastCheck);
    return m_lastCheckRow;
}

void UpdateSettingsSection::manualUpdateCheck()
{
    appLog(QStringLiteral("🔄 手動アップデートチェック開始"));
    // The updater's presenter tells the user what the check found.
    m_updater.checkForUpdates();
}

// The check box has already flipped when this slot runs, so showLaunchAtLogin is what puts it back
// if the service did not follow.
void UpdateSettingsSection::switchLaunchAtLogin(bool enabled)
{
    if (m_launchAtLoginService)
        m_launchAtLoginService->setEnabled(enabled);
    // The toggle always shows the registration as it now is, also after a failed change.
    showLaunchAtLogin();
}

void UpdateSettingsSection::showAutomaticChecks()
{
    m_automatic->setChecked(m_updater.automaticallyChecksForUpdates());
}

// Without a service the toggle is disabled and unchecked; the null test comes first in the second
// line so that isEnabled is not called on null.
void UpdateSettingsSection::showLaunchAtLogin()
{
    m_launchAtLogin->setEnabled(m_launchAtLoginService != nullptr);
    m_launchAtLogin->setChecked(m_launchAtLoginService && m_launchAtLoginService->isEnabled());
}

void UpdateSettingsSection::showLastCheck()
{
    const QDateTime last = m_updater.lastUpdateCheckDate();
    // An invalid date stands for no check so far and hides the row.
    m_lastCheckRow->setVisible(last.isValid());
    // Stopped before the early return, so that no earlier timeout stays pending for a hidden row.
    m_clock->stop();
    if (!last.isValid())
        return;
    // Redrawn when the text would change ("5秒前" becomes "6秒前"), and not more often.
    const QDateTime now = QDateTime::currentDateTime();
    // Text and delay use the same `now`; two separate clock readings could fall on either side of
    // a change and leave the label stale for a whole unit.
    m_lastCheck->setText(relativeTimeText(last, now));
    m_clock->start(untilRelativeTimeChanges(last, now));
}

QString UpdateSettingsSection::applicationVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

// The delay is the rest of the current unit. At 5,300 ms the unit is 1,000 and the remainder 300,
// so the text changes in 700 ms; at 90,000 ms the unit is 60,000 and the wait is 30,000 ms, until
// "1 minute ago" becomes "2 minutes ago". The result lies between 1 and the unit, never 0, so the
// timer cannot spin.
std::chrono::milliseconds UpdateSettingsSection::untilRelativeTimeChanges(const QDateTime& then, const QDateTime& now)
{
    // A `then` in the future, as after a clock change, counts as age 0, matching relativeTimeText.
    // The limits below must also match that method, or the redraw would miss a change of text.
    const qint64 elapsed = std::max<qint64>(0, then.msecsTo(now));
    // The unit the text counts in at this age: seconds, minutes, hours, then days.
    const qint64 unit = elapsed < 60'000 ? 1'000
        : elapsed < 3'600'000            ? 60'000
        : elapsed < 86'400'000           ? 3'600'000
                                         : 86'400'000;
    return std::chrono::milliseconds(unit - elapsed % unit);
}

// Integer division rounds down within each unit: 3,599 seconds give 59 minutes, 3,600 give 1 hour,
// and 172,799 still give 1 day. Days are the largest unit, so older checks simply count more days.
QString UpdateSettingsSection::relativeTimeText(const QDateTime& then, const QDateTime& now)
{
    const qint64 seconds = std::max<qint64>(0, then.secsTo(now));
    if (seconds < 60)
        return countText(seconds, "秒前", " second ago", " seconds ago", "秒前");
    if (seconds < 3600)
        return countText(seconds / 60, "分前", " minute ago", " minutes ago", "分钟前");
    if (seconds < 86400)
        return countText(seconds / 3600, "時間前", " hour ago", " hours ago", "小时前");
    return countText(seconds / 86400, "日前", " day ago", " days ago", "天前");
}

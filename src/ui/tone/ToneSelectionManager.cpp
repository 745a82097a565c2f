#include "ui/tone/ToneSelectionManager.h"

#include "common/AppLog.h"
#include "platform/CompositorStatus.h"
#include "platform/KeyGrabber.h"
#include "ui/tone/ToneSelectionPopup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

#include <utility>

namespace {

const QList<Qt::Key> kPanelKeys { Qt::Key_A, Qt::Key_B, Qt::Key_C, Qt::Key_D, Qt::Key_E, Qt::Key_Escape };

QString rawOrNil(std::optional<ReplyTone> tone)
{
    return tone ? toRaw(*tone) : QStringLiteral("nil");
}

// What the key types with the modifiers ignored: Ctrl+A is still "a".
QString charactersIgnoringModifiers(const QKeyEvent* event)
{
    const int key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key == Qt::Key_Escape)
        return QStringLiteral("\x1b");
    return event->text();
}

// Sees every key press addressed to one of our own windows before any widget does.
class LocalKeyMonitor final : public QObject {
public:
    explicit LocalKeyMonitor(QPointer<ToneSelectionManager> manager)
        : m_manager(std::move(manager))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the window-level delivery: the same press is offered again to every parent widget.
        if (event->type() != QEvent::KeyPress || !watched->isWindowType() || !m_manager)
            return false;
        const QString characters = charactersIgnoringModifiers(static_cast<QKeyEvent*>(event));
        appLog(QStringLiteral("🎨 ローカルキーイベント検出: ") + characters);
        return m_manager->handleKeyEvent(characters);
    }

private:
    QPointer<ToneSelectionManager> m_manager;
};

// Never destroyed at exit: its windows and X connection must not outlive the application object.
ToneSelectionManager*& sharedSlot()
{
    static ToneSelectionManager* instance = nullptr;
    return instance;
}

} // namespace

// The one-shot handle of a suspended selectTone: it sits in the manager's single slot until
// closePopup (or a newer request, or the manager's end) resumes it.
class ToneSelectionManager::Request final {
public:
    explicit Request(ToneSelectionManager* manager)
        : m_manager(manager)
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        std::optional<Continuation> earlier
            = std::exchange(m_manager->m_continuation, Continuation { handle, &m_result });
        m_manager->showPopup();
        // The earlier request can no longer be answered by the panel: end it as cancelled.
        // Last statement: resuming may finish coroutines whose frames hold this object.
        if (earlier)
            resume(*earlier, std::nullopt);
    }

    std::optional<ReplyTone> await_resume() const noexcept { return m_result; }

    static void resume(const Continuation& continuation, std::optional<ReplyTone> tone)
    {
        *continuation.result = tone;
        continuation.handle.resume();
    }

private:
    ToneSelectionManager* m_manager;
    std::optional<ReplyTone> m_result;
};

ToneSelectionManager& ToneSelectionManager::shared()
{
    ToneSelectionManager*& slot = sharedSlot();
    if (!slot)
        slot = new ToneSelectionManager(KeyGrabber::createForPlatform(), CompositorStatus::createForPlatform());
    return *slot;
}

void ToneSelectionManager::installShared(std::unique_ptr<ToneSelectionManager> manager)
{
    delete std::exchange(sharedSlot(), manager.release());
}

ToneSelectionManager::ToneSelectionManager(
    std::unique_ptr<KeyGrabber> grabber, std::unique_ptr<CompositorStatus> compositor, QObject* parent)
    : QObject(parent)
    , m_grabber(std::move(grabber))
    , m_compositor(std::move(compositor))
{
}

ToneSelectionManager::~ToneSelectionManager()
{
    removeMonitors();
    delete m_panel.data();
    // No request may stay suspended for ever.
    if (auto pending = std::exchange(m_continuation, std::nullopt))
        Request::resume(*pending, std::nullopt);
}

QCoro::Task<std::optional<ReplyTone>> ToneSelectionManager::selectTone()
{
    appLog(QStringLiteral("🎨 ToneSelectionManager.selectTone() 開始"));
    co_return co_await Request(this);
}

void ToneSelectionManager::showPopup()
{
    appLog(QStringLiteral("🎨 showPopup() 開始"));
    dropPanel();
    removeMonitors();

    // Asked now rather than once: a compositor can have started or stopped since the last panel.
    const auto surface = m_compositor && m_compositor->isCompositing() ? ToneSelectionPopup::Surface::composited
                                                                       : ToneSelectionPopup::Surface::opaque;
    auto* popup = new ToneSelectionPopup(ToneSelectionPopup::toneTable(), surface);
    QPointer<ToneSelectionManager> self(this);
    popup->setOnSelect([self](std::optional<ReplyTone> tone) {
        if (!self)
            return;
        appLog(QStringLiteral("🎨 ボタンクリック: ") + rawOrNil(tone));
        self->closePopup(tone);
    });

    // Hangs from the top of the primary screen's free area, centred.
    QPoint origin(0, 0);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        origin = QPoint(area.center().x() + 1 - popup->width() / 2, area.top());
    }
    popup->move(origin);
    m_panel = popup;
    popup->show();
    appLog(QStringLiteral("🎨 パネル表示完了"));

    installMonitors();
    appLog(QStringLiteral("🎨 キーボード監視開始"));
}

void ToneSelectionManager::installMonitors()
{
    QPointer<ToneSelectionManager> self(this);
    if (m_grabber && m_grabber->grab(kPanelKeys)) {
        m_globalMonitor = connect(m_grabber.get(), &KeyGrabber::keyPressed, this, [self](const QString& characters) {
            if (!self)
                return;
            appLog(QStringLiteral("🎨 グローバルキーイベント検出: ") + characters);
            self->handleKeyEvent(characters);
        });
    }
    m_localMonitor = new LocalKeyMonitor(self);
    qApp->installEventFilter(m_localMonitor);
}

bool ToneSelectionManager::handleKeyEvent(const QString& characters)
{
    const QString key = characters.toUpper();
    appLog(QStringLiteral("🎨 handleKeyEvent: key=") + key);
    for (const ToneSelectionPopup::Option& option : ToneSelectionPopup::toneTable()) {
        if (key == option.key) {
            appLog(QStringLiteral("🎨 %1キー選択: %2").arg(option.key, toRaw(option.tone)));
            closePopup(option.tone);
            return true;
        }
    }
    if (key == QLatin1String("\x1b")) {
        appLog(QStringLiteral("🎨 Escキー: キャンセル"));
        closePopup(std::nullopt);
        return true;
    }
    appLog(QStringLiteral("🎨 未対応キー: ") + key);
    return false;
}

void ToneSelectionManager::removeMonitors()
{
    if (m_localMonitor) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(m_localMonitor);
        // May be running its own eventFilter right now.
        m_localMonitor->deleteLater();
        m_localMonitor = nullptr;
    }
    if (m_globalMonitor) {
        disconnect(m_globalMonitor);
        m_globalMonitor = {};
    }
    if (m_grabber)
        m_grabber->release();
}

void ToneSelectionManager::dropPanel()
{
    if (!m_panel)
        return;
    m_panel->hide();
    // A row's click handler may still be on the stack.
    m_panel->deleteLater();
    m_panel.clear();
}

void ToneSelectionManager::closePopup(std::optional<ReplyTone> tone)
{
    appLog(QStringLiteral("🎨 closePopup: tone=") + rawOrNil(tone));
    removeMonitors();
    dropPanel();
    if (!m_continuation) {
        appLog(QStringLiteral("⚠️ continuation is nil!"));
        return;
    }
    appLog(QStringLiteral("🎨 continuation.resume with tone=") + rawOrNil(tone));
    const Continuation taken = *std::exchange(m_continuation, std::nullopt);
    Request::resume(taken, tone);
}

#pragma once

#include "common/ReplyTone.h"
#include "platform/CompositorStatus.h"
#include "ui/tone/ToneSelectionPopup.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <optional>

class KeyGrabber;

// Asks the user for the tone of one reply in a floating panel (keys A-E, Escape, or a click).
// Idle -> choosing (panel open, keys watched, one request pending) -> idle.
class ToneSelectionManager final : public QObject {
    Q_OBJECT

public:
    static ToneSelectionManager& shared();
    // Replaces the shared instance (tests use a fake key grabber); the old one cancels its request.
    static void installShared(std::unique_ptr<ToneSelectionManager> manager);

    // `grabber` keeps the panel's keys from the focused application while the panel is open.
    // `compositor` is asked at each showing whether the panel may be translucent; null: the
    // panel is always opaque.
    explicit ToneSelectionManager(std::unique_ptr<KeyGrabber> grabber,
        std::unique_ptr<CompositorStatus> compositor = nullptr, QObject* parent = nullptr);
    ~ToneSelectionManager() override;

    // Suspends until the user chose a tone, or gives nothing for Escape. Never fails, no time
    // limit. A second call while one is pending ends the earlier one with nothing.
    QCoro::Task<std::optional<ReplyTone>> selectTone();

    void showPopup();
    // `characters` as typed with the modifiers ignored. True when the key chose or cancelled.
    bool handleKeyEvent(const QString& characters);
    void removeMonitors();
    void closePopup(std::optional<ReplyTone> tone);

    ToneSelectionPopup* panel() const { return m_panel.data(); }
    bool hasPendingRequest() const { return m_continuation.has_value(); }
    bool hasMonitors() const { return m_localMonitor != nullptr || bool(m_globalMonitor); }

private:
    class Request;
    struct Continuation {
        std::coroutine_handle<> handle;
        std::optional<ReplyTone>* result = nullptr;
    };

    void installMonitors();
    void dropPanel();

    QPointer<ToneSelectionPopup> m_panel;
    std::optional<Continuation> m_continuation;
    QObject* m_localMonitor = nullptr;
    QMetaObject::Connection m_globalMonitor;
    std::unique_ptr<KeyGrabber> m_grabber;
    std::unique_ptr<CompositorStatus> m_compositor;
};

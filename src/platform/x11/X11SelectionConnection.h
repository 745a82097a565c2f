#pragma once

#include "platform/x11/X11Support.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;
class X11EventSignal;

// A private X connection that reads selections and watches who owns the CLIPBOARD. It is
// driven by Qt's event loop through a socket notifier, never by a blocking wait: the
// application that owns a selection may take its time to answer, or never answer, and
// none of that may hold up the UI thread. It never takes ownership of a selection.
class X11SelectionConnection final : public QObject {
    Q_OBJECT
public:
    explicit X11SelectionConnection(QObject* parent = nullptr);
    ~X11SelectionConnection() override;

    // False without an X display; every call then answers "nothing".
    bool isOpen() const { return m_display != nullptr; }
    Display* display() const { return m_display.get(); }

    unsigned long atom(const char* name) const;
    // The window that owns `selection`, 0 when nobody does.
    unsigned long owner(unsigned long selection) const;

    // True when both windows were created by the same X client (one application can own a
    // selection with a hidden window and show another). Asks the X-Resource extension;
    // without it, compares the client part of the two resource ids.
    bool sameClient(unsigned long a, unsigned long b) const;

    // A counter of CLIPBOARD ownership changes (XFixes); read it before provoking one.
    quint64 clipboardOwnerChanges();
    // Waits until the counter has moved past `since` to an owner other than nobody; false
    // after `timeout`, or without XFixes.
    QCoro::Task<bool> waitForClipboardOwnerChange(quint64 since, std::chrono::milliseconds timeout);

    // The text of `selection` as UTF8_STRING (or STRING when the owner offers only that),
    // nothing when there is no owner, it refuses, sends no text or does not answer within
    // `timeout`. Incremental transfers are followed.
    QCoro::Task<std::optional<QString>> readText(unsigned long selection, std::chrono::milliseconds timeout);

private:
    struct Notify {
        unsigned long selection = 0;
        unsigned long target = 0;
        unsigned long property = 0;
    };

    void readEvents();
    // Until events were read or `timeout` passed; callers look at what changed.
    QCoro::Task<> waitForEvents(std::chrono::milliseconds timeout);
    QCoro::Task<std::optional<QByteArray>> convert(
        unsigned long selection, unsigned long target, unsigned long property, std::chrono::steady_clock::time_point deadline);
    QCoro::Task<std::optional<QString>> convertText(
        unsigned long selection, std::chrono::steady_clock::time_point deadline);
    QCoro::Task<std::optional<QByteArray>> readIncremental(unsigned long property, std::chrono::steady_clock::time_point deadline);

    X11Support::DisplayPtr m_display;
    // Poked whenever events were read; waiting coroutines then look again.
    std::shared_ptr<X11EventSignal> m_events;
    unsigned long m_window = 0;
    unsigned long m_clipboard = 0;
    QSocketNotifier* m_notifier = nullptr;
    int m_fixesEventBase = -1;
    quint64 m_ownerChanges = 0;
    unsigned long m_lastOwner = 0;
    std::optional<Notify> m_notify;
    unsigned long m_newValueProperty = 0;
    int m_newValues = 0;
    unsigned int m_requestCount = 0;
    bool m_converting = false;
    bool m_closing = false;
};

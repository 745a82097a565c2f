#pragma once

#include "platform/ClipboardTargetReader.h"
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
    // Whether this process's own CLIPBOARD writes (a reply, content put back) count as owner
    // changes. They never show that the application in front copied; only tests that let
    // this process play that application count them.
    enum class OwnWrites { ignored, counted };

    explicit X11SelectionConnection(OwnWrites ownWrites = OwnWrites::ignored, QObject* parent = nullptr);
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

    // A counter of CLIPBOARD ownership changes (XFixes) to owners in other processes (see
    // OwnWrites); read it before provoking one.
    quint64 clipboardOwnerChanges();
    // Waits until the counter has moved past `since` to an owner other than nobody; false
    // after `timeout`, or without XFixes.
    QCoro::Task<bool> waitForClipboardOwnerChange(quint64 since, std::chrono::milliseconds timeout);

    // The text of `selection` as UTF8_STRING (or STRING when the owner offers only that),
    // nothing when there is no owner, it refuses, sends no text or does not answer within
    // `timeout`. Incremental transfers are followed.
    QCoro::Task<std::optional<QString>> readText(unsigned long selection, std::chrono::milliseconds timeout);

    // The names of the targets the owner of `selection` offers (its TARGETS answer).
    QCoro::Task<ClipboardTargetReader::Targets> readTargets(unsigned long selection, std::chrono::milliseconds timeout);
    // The data of one target of `selection`, at most `maxBytes`; incremental transfers are
    // followed up to that size. Nothing, with the reason, when the owner refuses, does not
    // answer in time, or sends more.
    QCoro::Task<ClipboardTargetReader::Data> readTarget(
        unsigned long selection, unsigned long target, qsizetype maxBytes, std::chrono::milliseconds timeout);

private:
    using Failure = ClipboardTargetReader::Failure;
    using Data = ClipboardTargetReader::Data;
    struct Property {
        QByteArray bytes;
        unsigned long type = 0;
        int format = 0;
        // More was there than asked for.
        bool truncated = false;
    };
    struct Notify {
        unsigned long selection = 0;
        unsigned long target = 0;
        unsigned long property = 0;
    };

    void readEvents();
    // Whether `window` belongs to a client of this process (X-Resource); false when unknown.
    bool isOwnWindow(unsigned long window) const;
    // Until events were read or `timeout` passed; callers look at what changed.
    QCoro::Task<> waitForEvents(std::chrono::milliseconds timeout);
    // The whole property (at most `maxBytes` of it, else marked truncated), read in slices
    // with the event loop served in between, then deleted (the incremental protocol needs
    // the delete). Nothing when it cannot be read or the connection goes meanwhile.
    QCoro::Task<std::optional<Property>> takeProperty(unsigned long property, qsizetype maxBytes);
    bool readSlice(unsigned long property, long offset, qsizetype maxBytes, Property& into, long* units,
        unsigned long* after) const;
    // One conversion at a time: a refusal names no request, so two at once could not be told
    // apart. False when the turn did not come before `deadline`.
    QCoro::Task<bool> takeTurn(std::chrono::steady_clock::time_point deadline);
    void endTurn();
    // The next of the rotating property names.
    unsigned long nextProperty();
    QCoro::Task<Data> convert(unsigned long selection, unsigned long target, unsigned long property, qsizetype maxBytes,
        std::chrono::steady_clock::time_point deadline);
    QCoro::Task<std::optional<QString>> convertText(
        unsigned long selection, std::chrono::steady_clock::time_point deadline);
    QCoro::Task<Data> readIncremental(
        unsigned long property, qsizetype maxBytes, std::chrono::steady_clock::time_point deadline);

    X11Support::DisplayPtr m_display;
    // Poked whenever events were read; waiting coroutines then look again.
    std::shared_ptr<X11EventSignal> m_events;
    unsigned long m_window = 0;
    unsigned long m_clipboard = 0;
    QSocketNotifier* m_notifier = nullptr;
    int m_fixesEventBase = -1;
    OwnWrites m_ownWrites;
    quint64 m_ownerChanges = 0;
    unsigned long m_lastOwner = 0;
    std::optional<Notify> m_notify;
    unsigned long m_newValueProperty = 0;
    int m_newValues = 0;
    unsigned int m_requestCount = 0;
    bool m_converting = false;
    bool m_closing = false;
};

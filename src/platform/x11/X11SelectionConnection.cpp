#include "platform/x11/X11SelectionConnection.h"

#include "platform/PlatformLogging.h"
#include "platform/x11/X11EventSignal.h"

#include <QPointer>
#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xfixes.h>

namespace {

using Clock = std::chrono::steady_clock;

// Larger transfers are dropped rather than kept growing: no chat message is this long.
constexpr qsizetype kMaxTransferBytes = 16 * 1024 * 1024;
// Property names rotate so that a late answer to an abandoned request cannot be taken for
// the answer to the next one.
constexpr unsigned int kPropertyNames = 4;

std::chrono::milliseconds remaining(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// The whole property, deleted as it is read (the incremental protocol needs the delete).
std::optional<QByteArray> takeProperty(Display* display, Window window, Atom property, Atom* type)
{
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, type, &format, &count,
            &after, &data)
        != Success)
        return std::nullopt;
    QByteArray bytes;
    if (data && format == 8)
        bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    if (data)
        XFree(data);
    return bytes;
}

} // namespace

X11SelectionConnection::X11SelectionConnection(QObject* parent)
    : QObject(parent)
    , m_display(X11Support::openDisplay())
    , m_events(std::make_shared<X11EventSignal>())
{
    Display* display = m_display.get();
    if (!display)
        return;
    m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, m_window, PropertyChangeMask);
    m_clipboard = atom("CLIPBOARD");
    int errorBase = 0;
    if (XFixesQueryExtension(display, &m_fixesEventBase, &errorBase))
        XFixesSelectSelectionInput(display, m_window, m_clipboard, XFixesSetSelectionOwnerNotifyMask);
    else
        m_fixesEventBase = -1;
    XFlush(display);
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11SelectionConnection::readEvents);
}

X11SelectionConnection::~X11SelectionConnection()
{
    // Waits in progress end with "nothing" rather than stay suspended forever.
    m_closing = true;
    m_events->poke();
    if (m_display && m_window)
        XDestroyWindow(m_display.get(), m_window);
}

unsigned long X11SelectionConnection::atom(const char* name) const
{
    return m_display ? XInternAtom(m_display.get(), name, False) : 0;
}

unsigned long X11SelectionConnection::owner(unsigned long selection) const
{
    return m_display ? XGetSelectionOwner(m_display.get(), selection) : 0;
}

bool X11SelectionConnection::sameClient(unsigned long a, unsigned long b) const
{
    Display* display = m_display.get();
    if (!display || !a || !b)
        return false;
    int event = 0;
    int error = 0;
    if (XResQueryExtension(display, &event, &error)) {
        auto clientOf = [display](unsigned long window) -> XID {
            XResClientIdSpec query { window, XRES_CLIENT_ID_XID_MASK };
            long count = 0;
            XResClientIdValue* values = nullptr;
            XID client = 0;
            if (XResQueryClientIds(display, 1, &query, &count, &values) == Success && count > 0)
                client = values[0].spec.client;
            XResClientIdsDestroy(count, values);
            return client;
        };
        const XID first = clientOf(a);
        return first != 0 && first == clientOf(b);
    }
    // Every client gets the same mask from the server; the bits above it name the client.
    // (Xlib keeps the mask in the display's fourth word, published as private4.)
    const XID mask = reinterpret_cast<_XPrivDisplay>(display)->private4;
    return (a & ~mask) == (b & ~mask);
}

quint64 X11SelectionConnection::clipboardOwnerChanges()
{
    readEvents();
    return m_ownerChanges;
}

void X11SelectionConnection::readEvents()
{
    Display* display = m_display.get();
    if (!display)
        return;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (m_fixesEventBase >= 0 && event.type == m_fixesEventBase + XFixesSelectionNotify) {
            const auto* change = reinterpret_cast<const XFixesSelectionNotifyEvent*>(&event);
            if (change->selection == m_clipboard && change->subtype == XFixesSetSelectionOwnerNotify
                && change->owner != None) {
                ++m_ownerChanges;
                m_lastOwner = change->owner;
            }
        } else if (event.type == SelectionNotify && event.xselection.requestor == m_window) {
            m_notify = Notify { event.xselection.selection, event.xselection.target, event.xselection.property };
        } else if (event.type == PropertyNotify && event.xproperty.window == m_window
            && event.xproperty.atom == m_newValueProperty && event.xproperty.state == PropertyNewValue) {
            ++m_newValues;
        }
    }
    m_events->poke();
}

QCoro::Task<> X11SelectionConnection::waitForEvents(std::chrono::milliseconds timeout)
{
    if (timeout.count() <= 0 || m_closing)
        co_return;
    const std::shared_ptr<X11EventSignal> events = m_events;
    co_await events->nextPoke(timeout);
}

QCoro::Task<bool> X11SelectionConnection::waitForClipboardOwnerChange(quint64 since, std::chrono::milliseconds timeout)
{
    if (m_fixesEventBase < 0)
        co_return false;
    QPointer<X11SelectionConnection> self(this);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        readEvents();
        if (m_ownerChanges > since)
            co_return true;
        if (remaining(deadline).count() <= 0)
            co_return false;
        co_await waitForEvents(remaining(deadline));
        if (!self || m_closing)
            co_return false;
    }
}

QCoro::Task<std::optional<QByteArray>> X11SelectionConnection::convert(
    unsigned long selection, unsigned long target, unsigned long property, Clock::time_point deadline)
{
    QPointer<X11SelectionConnection> self(this);
    Display* display = m_display.get();
    XDeleteProperty(display, m_window, property);
    m_notify.reset();
    XConvertSelection(display, selection, target, property, m_window, CurrentTime);
    XFlush(display);
    auto answered = [&] {
        return m_notify && m_notify->selection == selection && m_notify->target == target
            && (m_notify->property == property || m_notify->property == None);
    };
    for (;;) {
        readEvents();
        if (answered())
            break;
        if (remaining(deadline).count() <= 0) {
            qCDebug(lcX11) << "no answer from the selection owner in time";
            co_return std::nullopt;
        }
        co_await waitForEvents(remaining(deadline));
        if (!self || m_closing)
            co_return std::nullopt;
    }
    if (m_notify->property == None) {
        qCDebug(lcX11) << "the selection owner refused the conversion";
        co_return std::nullopt;
    }
    Atom type = None;
    auto bytes = takeProperty(display, m_window, property, &type);
    if (bytes && type == atom("INCR")) {
        qCDebug(lcX11) << "incremental selection transfer";
        co_return co_await readIncremental(property, deadline);
    }
    co_return bytes;
}

QCoro::Task<std::optional<QByteArray>> X11SelectionConnection::readIncremental(
    unsigned long property, Clock::time_point deadline)
{
    QPointer<X11SelectionConnection> self(this);
    m_newValueProperty = property;
    m_newValues = 0;
    QByteArray data;
    std::optional<QByteArray> result;
    for (;;) {
        readEvents();
        if (m_newValues == 0) {
            if (remaining(deadline).count() <= 0)
                break;
            co_await waitForEvents(remaining(deadline));
            if (!self || m_closing)
                co_return std::nullopt;
            continue;
        }
        --m_newValues;
        Atom type = None;
        const auto chunk = takeProperty(m_display.get(), m_window, property, &type);
        if (!chunk)
            break;
        if (chunk->isEmpty()) {
            result = data;
            break;
        }
        data += *chunk;
        if (data.size() > kMaxTransferBytes)
            break;
    }
    m_newValueProperty = 0;
    co_return result;
}

QCoro::Task<std::optional<QString>> X11SelectionConnection::readText(
    unsigned long selection, std::chrono::milliseconds timeout)
{
    if (!m_display || !owner(selection))
        co_return std::nullopt;
    QPointer<X11SelectionConnection> self(this);
    const auto deadline = Clock::now() + timeout;
    // One conversion at a time: a refusal names no request, so two at once could not be
    // told apart. A second double tap waits for the first one's read.
    while (m_converting) {
        if (remaining(deadline).count() <= 0)
            co_return std::nullopt;
        co_await waitForEvents(remaining(deadline));
        if (!self || m_closing)
            co_return std::nullopt;
    }
    m_converting = true;
    auto text = co_await convertText(selection, deadline);
    if (!self)
        co_return std::nullopt;
    m_converting = false;
    m_events->poke();
    co_return text;
}

QCoro::Task<std::optional<QString>> X11SelectionConnection::convertText(
    unsigned long selection, Clock::time_point deadline)
{
    QPointer<X11SelectionConnection> self(this);
    const QByteArray name = "QUIBLY_SELECTION_" + QByteArray::number(m_requestCount++ % kPropertyNames);
    const unsigned long property = atom(name.constData());
    auto bytes = co_await convert(selection, atom("UTF8_STRING"), property, deadline);
    if (!self || m_closing)
        co_return std::nullopt;
    if (bytes) {
        while (bytes->endsWith('\0'))
            bytes->chop(1);
        if (bytes->isEmpty())
            co_return std::nullopt;
        co_return QString::fromUtf8(*bytes);
    }
    // Old clients offer only Latin-1 text.
    if (remaining(deadline).count() <= 0)
        co_return std::nullopt;
    bytes = co_await convert(selection, XA_STRING, property, deadline);
    if (!self || !bytes || bytes->isEmpty())
        co_return std::nullopt;
    co_return QString::fromLatin1(*bytes);
}

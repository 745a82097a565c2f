#include "platform/x11/X11SelectionConnection.h"

#include "platform/PlatformLogging.h"
#include "platform/x11/X11EventSignal.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cstring>
#include <vector>

#include <unistd.h>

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
// A large answer (an image) is read in slices of this size, with the event loop served in
// between: one read of many megabytes would hold the UI thread for tens of milliseconds.
constexpr qsizetype kSliceBytes = 512 * 1024;

std::chrono::milliseconds remaining(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

} // namespace

X11SelectionConnection::X11SelectionConnection(OwnWrites ownWrites, QObject* parent)
    : QObject(parent)
    , m_display(X11Support::openDisplay())
    , m_events(std::make_shared<X11EventSignal>())
    , m_ownWrites(ownWrites)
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
            if (XResQueryClientIds(display, 1, &query, &count, &values) == Success && count > 0) {
                // The answer's first member names the client that owns the window.
                const auto& [owner, length, data] = values[0];
                client = owner.client;
            }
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

bool X11SelectionConnection::isOwnWindow(unsigned long window) const
{
    Display* display = m_display.get();
    int event = 0;
    int error = 0;
    if (!display || !XResQueryExtension(display, &event, &error))
        return false;
    XResClientIdSpec query { window, XRES_CLIENT_ID_PID_MASK };
    long count = 0;
    XResClientIdValue* values = nullptr;
    bool own = false;
    if (XResQueryClientIds(display, 1, &query, &count, &values) == Success) {
        for (long i = 0; i < count; ++i) {
            if (XResGetClientPid(&values[i]) == ::getpid())
                own = true;
        }
    }
    XResClientIdsDestroy(count, values);
    return own;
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
                && change->owner != None && !(m_ownWrites == OwnWrites::ignored && isOwnWindow(change->owner))) {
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

QCoro::Task<ClipboardTargetReader::Data> X11SelectionConnection::convert(unsigned long selection, unsigned long target,
    unsigned long property, qsizetype maxBytes, Clock::time_point deadline)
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
            co_return Data { std::nullopt, Failure::timedOut };
        }
        co_await waitForEvents(remaining(deadline));
        if (!self || m_closing)
            co_return Data { std::nullopt, Failure::unavailable };
    }
    if (m_notify->property == None) {
        qCDebug(lcX11) << "the selection owner refused the conversion";
        co_return Data { std::nullopt, Failure::refused };
    }
    QCoro::Task<std::optional<Property>> taking = takeProperty(property, maxBytes);
    auto value = co_await std::move(taking);
    if (!self || m_closing)
        co_return Data { std::nullopt, Failure::unavailable };
    if (!value)
        co_return Data { std::nullopt, Failure::unavailable };
    if (value->type == atom("INCR")) {
        // The announced size is a lower bound; a transfer already too large is not started.
        if (value->format == 32 && value->bytes.size() >= qsizetype(sizeof(long))
            && *reinterpret_cast<const long*>(value->bytes.constData()) > maxBytes)
            co_return Data { std::nullopt, Failure::tooLarge };
        qCDebug(lcX11) << "incremental selection transfer";
        co_return co_await readIncremental(property, maxBytes, deadline);
    }
    if (value->truncated || value->bytes.size() > maxBytes) {
        co_return Data { std::nullopt, Failure::tooLarge };
    }
    co_return Data { std::move(value->bytes), Failure::none };
}

QCoro::Task<ClipboardTargetReader::Data> X11SelectionConnection::readIncremental(
    unsigned long property, qsizetype maxBytes, Clock::time_point deadline)
{
    QPointer<X11SelectionConnection> self(this);
    m_newValueProperty = property;
    m_newValues = 0;
    QByteArray data;
    Data result { std::nullopt, Failure::timedOut };
    for (;;) {
        readEvents();
        if (m_newValues == 0) {
            if (remaining(deadline).count() <= 0)
                break;
            co_await waitForEvents(remaining(deadline));
            if (!self || m_closing)
                co_return Data { std::nullopt, Failure::unavailable };
            continue;
        }
        --m_newValues;
        QCoro::Task<std::optional<Property>> taking = takeProperty(property, maxBytes - data.size() + 1);
        const auto chunk = co_await std::move(taking);
        if (!self || m_closing)
            co_return Data { std::nullopt, Failure::unavailable };
        if (!chunk) {
            result.failure = Failure::unavailable;
            break;
        }
        if (chunk->bytes.isEmpty() && !chunk->truncated) {
            result = Data { data, Failure::none };
            break;
        }
        data += chunk->bytes;
        if (chunk->truncated || data.size() > maxBytes) {
            result.failure = Failure::tooLarge;
            break;
        }
    }
    m_newValueProperty = 0;
    co_return result;
}

// One slice of the property from `offset` (in 32-bit units, as the protocol counts), at most
// about `maxBytes` long, appended to `into`; `units` tells how far it reached. False when the
// property cannot be read. 32-bit items come as the C longs Xlib hands out.
bool X11SelectionConnection::readSlice(
    unsigned long property, long offset, qsizetype maxBytes, Property& into, long* units, unsigned long* after) const
{
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    Atom type = None;
    const long length = static_cast<long>(std::min<qsizetype>(maxBytes / 4 + 1, 0x1fffffff));
    if (XGetWindowProperty(m_display.get(), m_window, property, offset, length, False, AnyPropertyType, &type, &format,
            &count, after, &data)
        != Success)
        return false;
    into.type = type;
    into.format = format;
    const qsizetype unit = format == 8 ? 1
        : format == 16                 ? qsizetype(sizeof(short))
        : format == 32                 ? qsizetype(sizeof(long))
                                       : 0;
    if (data && unit > 0)
        into.bytes.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count) * unit);
    if (data)
        XFree(data);
    *units = format == 8 ? static_cast<long>(count / 4)
        : format == 16   ? static_cast<long>(count / 2)
                         : static_cast<long>(count);
    return true;
}

QCoro::Task<std::optional<X11SelectionConnection::Property>> X11SelectionConnection::takeProperty(
    unsigned long property, qsizetype maxBytes)
{
    QPointer<X11SelectionConnection> self(this);
    Display* display = m_display.get();
    Property value;
    long offset = 0;
    for (;;) {
        const qsizetype before = value.bytes.size();
        unsigned long after = 0;
        long units = 0;
        const qsizetype slice = std::min(kSliceBytes, maxBytes - before + 1);
        if (!readSlice(property, offset, slice, value, &units, &after))
            co_return std::nullopt;
        offset += units;
        if (after == 0)
            break;
        if (value.bytes.size() > maxBytes || value.bytes.size() == before) {
            value.truncated = true;
            break;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self || m_closing)
            co_return std::nullopt;
    }
    // Deleting it tells an owner sending in pieces to send the next one.
    XDeleteProperty(display, m_window, property);
    co_return value;
}

QCoro::Task<bool> X11SelectionConnection::takeTurn(Clock::time_point deadline)
{
    QPointer<X11SelectionConnection> self(this);
    while (m_converting) {
        if (remaining(deadline).count() <= 0)
            co_return false;
        co_await waitForEvents(remaining(deadline));
        if (!self || m_closing)
            co_return false;
    }
    m_converting = true;
    co_return true;
}

void X11SelectionConnection::endTurn()
{
    m_converting = false;
    m_events->poke();
}

unsigned long X11SelectionConnection::nextProperty()
{
    const QByteArray name = "QUIBLY_SELECTION_" + QByteArray::number(m_requestCount++ % kPropertyNames);
    return atom(name.constData());
}

QCoro::Task<std::optional<QString>> X11SelectionConnection::readText(
    unsigned long selection, std::chrono::milliseconds timeout)
{
    if (!m_display || !owner(selection))
        co_return std::nullopt;
    QPointer<X11SelectionConnection> self(this);
    const auto deadline = Clock::now() + timeout;
    // A second double tap waits for the first one's read.
    if (!co_await takeTurn(deadline))
        co_return std::nullopt;
    auto text = co_await convertText(selection, deadline);
    if (!self)
        co_return std::nullopt;
    endTurn();
    co_return text;
}

QCoro::Task<ClipboardTargetReader::Data> X11SelectionConnection::readTarget(
    unsigned long selection, unsigned long target, qsizetype maxBytes, std::chrono::milliseconds timeout)
{
    if (!m_display)
        co_return Data { std::nullopt, Failure::unavailable };
    if (!owner(selection))
        co_return Data { std::nullopt, Failure::noOwner };
    QPointer<X11SelectionConnection> self(this);
    const auto deadline = Clock::now() + timeout;
    if (!co_await takeTurn(deadline))
        co_return Data { std::nullopt, self && !m_closing ? Failure::timedOut : Failure::unavailable };
    auto data = co_await convert(selection, target, nextProperty(), maxBytes, deadline);
    if (!self)
        co_return Data { std::nullopt, Failure::unavailable };
    endTurn();
    co_return data;
}

QCoro::Task<ClipboardTargetReader::Targets> X11SelectionConnection::readTargets(
    unsigned long selection, std::chrono::milliseconds timeout)
{
    QPointer<X11SelectionConnection> self(this);
    // No owner offers anywhere near this many targets.
    const auto data = co_await readTarget(selection, atom("TARGETS"), 4096 * qsizetype(sizeof(long)), timeout);
    if (!self || !data.bytes)
        co_return ClipboardTargetReader::Targets { std::nullopt, self ? data.failure : Failure::unavailable };
    std::vector<Atom> atoms(static_cast<size_t>(data.bytes->size()) / sizeof(long));
    std::memcpy(atoms.data(), data.bytes->constData(), atoms.size() * sizeof(long));
    QStringList names;
    std::vector<char*> raw(atoms.size(), nullptr);
    if (!atoms.empty())
        XGetAtomNames(m_display.get(), atoms.data(), static_cast<int>(atoms.size()), raw.data());
    for (char* name : raw) {
        if (!name)
            continue;
        names.append(QString::fromLatin1(name));
        XFree(name);
    }
    co_return ClipboardTargetReader::Targets { names, Failure::none };
}

QCoro::Task<std::optional<QString>> X11SelectionConnection::convertText(
    unsigned long selection, Clock::time_point deadline)
{
    QPointer<X11SelectionConnection> self(this);
    const unsigned long property = nextProperty();
    auto data = co_await convert(selection, atom("UTF8_STRING"), property, kMaxTransferBytes, deadline);
    if (!self || m_closing)
        co_return std::nullopt;
    if (data.bytes) {
        QByteArray& bytes = *data.bytes;
        while (bytes.endsWith('\0'))
            bytes.chop(1);
        if (bytes.isEmpty())
            co_return std::nullopt;
        co_return QString::fromUtf8(bytes);
    }
    // Old clients offer only Latin-1 text.
    if (remaining(deadline).count() <= 0)
        co_return std::nullopt;
    data = co_await convert(selection, XA_STRING, property, kMaxTransferBytes, deadline);
    if (!self || !data.bytes || data.bytes->isEmpty())
        co_return std::nullopt;
    co_return QString::fromLatin1(*data.bytes);
}

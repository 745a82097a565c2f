/*
 * Finds the text selected in the active window by asking applications over the AT-SPI bus. A read
 * connects, picks the active window, finds its focused object through the application's own search
 * or a bounded walk of the tree, then reads the selection and puts the text of embedded objects in
 * place of their markers. A QCoro task runs up to its first wait as soon as it is created, so a
 * vector of tasks is a batch of requests in flight. One deadline is handed down through a read,
 * and a QPointer tells after a wait whether the reader still exists.
 */
#include "platform/desktop/AtspiSelectionReader.h"

#include "platform/PlatformLogging.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <variant>
#include <vector>

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kCollection = QStringLiteral("org.a11y.atspi.Collection");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
const QString kHypertext = QStringLiteral("org.a11y.atspi.Hypertext");
const QString kHyperlink = QStringLiteral("org.a11y.atspi.Hyperlink");
// GCC 12 cannot compile QStringLiteral inside a coroutine; the names live here.
const QString kBus = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kGet = QStringLiteral("Get");
const QString kGetaddress = QStringLiteral("GetAddress");
const QString kGetchildren = QStringLiteral("GetChildren");
const QString kGetchildatindex = QStringLiteral("GetChildAtIndex");
const QString kGetconnectionpid = QStringLiteral("GetConnectionUnixProcessID");
const QString kGetlink = QStringLiteral("GetLink");
const QString kGetlinkindex = QStringLiteral("GetLinkIndex");
const QString kGetobject = QStringLiteral("GetObject");
const QString kGetinterfaces = QStringLiteral("GetInterfaces");
const QString kGetmatches = QStringLiteral("GetMatches");
const QString kGetnselections = QStringLiteral("GetNSelections");
const QString kGetselection = QStringLiteral("GetSelection");
const QString kGetstate = QStringLiteral("GetState");
const QString kGettext = QStringLiteral("GetText");
const QString kName = QStringLiteral("Name");
const QString kParent = QStringLiteral("Parent");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The name under which Qt keeps this connection; ensureBus() uses it both to open the connection
// and to drop a dead one.
const QString kConnectionName = QStringLiteral("quibly-atspi");

// AT-SPI state bits (AtspiStateType) in the first word of GetState.
constexpr quint32 kStateActive = 1u << 1;
constexpr quint32 kStateFocused = 1u << 12;
constexpr quint32 kStateSelected = 1u << 23;

using Ref = AtspiSelectionReader::Ref;

// The children of this object are the registered applications, which is where the search for the
// active window starts.
const Ref kRegistryRoot { QStringLiteral("org.a11y.atspi.Registry"),
    QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root")) };
// The accessibility bus's own daemon: it knows the process behind every connection.
const Ref kBusDaemon { QStringLiteral("org.freedesktop.DBus"),
    QDBusObjectPath(QStringLiteral("/org/freedesktop/DBus")) };
const QString kBusDaemonInterface = QStringLiteral("org.freedesktop.DBus");

// The search stops at the first focused object in tree order: asking for more makes the
// application go through its whole tree (a browser's page: 12 ms instead of 1). Stale FOCUSED
// states on containers (Qt's) then leave the walk to find the text object.
constexpr int kFocusedMatches = 1;

// Collection.GetMatches(rule, sortby, count, traverse) for objects in `state`, in tree order.
// The rule is (states, match type, attributes, match type, roles, match type, interfaces,
// match type, invert); an empty list with "all" matches everything.
QVariantList stateMatchArguments(quint32 state, int count)
{
    constexpr int kMatchAll = 1;
    constexpr uint kCanonicalOrder = 1;
    QDBusArgument rule;
    rule.beginStructure();
    // The state set is two 32-bit words; the states used here all lie in the first. For FOCUSED,
    // bit 12, the list is { 4096, 0 }.
    rule << QList<int> { static_cast<int>(state), 0 } << kMatchAll;
    // The attribute map is empty but must still be opened with its types, because the rule's D-Bus
    // signature has to include it.
    rule.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    rule.endMap();
    rule << kMatchAll << QList<int> {} << kMatchAll << QStringList {} << kMatchAll << false;
    rule.endStructure();
    return { QVariant::fromValue(rule), QVariant(kCanonicalOrder), QVariant(count), QVariant(true) };
}

std::vector<Ref> parseRefs(const QDBusMessage& reply, const QString& parentService)
{
    std::vector<Ref> refs;
    if (reply.arguments().isEmpty())
        return refs;
    const auto arg = reply.arguments().constFirst().value<QDBusArgument>();
    // The signature is tested before anything is extracted, since the operators below expect
    // exactly an array of (service, path) pairs. A reply of another shape counts as an empty list.
    if (arg.currentSignature() != QLatin1String("a(so)"))
        return refs;
    arg.beginArray();
    while (!arg.atEnd()) {
        Ref ref;
        arg.beginStructure();
        arg >> ref.service >> ref.path;
        arg.endStructure();
        // An empty service means the object lives in the application that answered, so later calls
        // must go to that application's connection.
        if (ref.service.isEmpty())
            ref.service = parentService;
        // The null path marks "no object" in AT-SPI.
        if (ref.path.path() != QLatin1String("/org/a11y/atspi/null"))
            refs.push_back(std::move(ref));
    }
    arg.endArray();
    return refs;
}

// A "(so)" reference; nothing for the null object. An empty service is the parent's.
std::optional<Ref> readRef(const QDBusArgument& arg, const QString& parentService)
{
    if (arg.currentSignature() != QLatin1String("(so)"))
        return std::nullopt;
    Ref ref;
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    if (ref.service.isEmpty())
        ref.service = parentService;
    // An empty path is treated like the null object: neither can be the target of a call.
    if (ref.path.path().isEmpty() || ref.path.path() == QLatin1String("/org/a11y/atspi/null"))
        return std::nullopt;
    return ref;
}

// One "(so)" reference; nothing for the null object.
std::optional<Ref> parseRef(const QDBusMessage& reply, const QString& parentService)
{
    if (reply.arguments().isEmpty())
        return std::nullopt;
    return readRef(reply.arguments().constFirst().value<QDBusArgument>(), parentService);
}

// The character that stands in an object's text where an embedded object (a link, a paragraph, an
// image) sits. It is a single UTF-16 unit, so it can be compared with one QChar.
constexpr char16_t kObjectReplacement = u'\uFFFC';

// Nothing was selected, or nothing but objects that could not be expanded. White space is a
// selection like any other and is handed on as it is.
bool isBlank(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == QChar(kObjectReplacement); });
}

// Gives the first 32 states only, enough for the kState bits above. A missing or empty reply gives
// 0, which reads as "none of these states".
quint32 parseStateWord(const QDBusMessage& reply)
{
    if (reply.arguments().isEmpty())
        return 0;
    const auto words = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
    return words.isEmpty() ? 0 : words.constFirst();
}

// An already finished task of the same type as call(), so that the walk can await its children
// request in one way even where it sent none.
QCoro::Task<std::optional<QDBusMessage>> noReply()
{
    co_return std::nullopt;
}

// The object a property holds ("v" around "(so)"); nothing for the null object.
std::optional<Ref> parseRefProperty(const QDBusMessage& reply, const QString& parentService)
{
    if (reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant inner = reply.arguments().constFirst().value<QDBusVariant>().variant();
    // QtDBus delivers a structure inside a variant as a QDBusArgument. A plain value such as a
    // string arrives as its own type and cannot be a reference.
    if (inner.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    return readRef(inner.value<QDBusArgument>(), parentService);
}

int intArgument(const QDBusMessage& reply, int index)
{
    // -1 stands for a missing argument. It is no valid count, offset or index, so the callers'
    // range checks turn it into "nothing there" without a separate test.
    return reply.arguments().size() > index ? reply.arguments().at(index).toInt() : -1;
}

} // namespace

AtspiSelectionReader::AtspiSelectionReader(QObject* parent)
    : AtspiSelectionReader(Limits {}, parent)
{
}

AtspiSelectionReader::AtspiSelectionReader(Limits limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
{
}

AtspiSelectionReader::~AtspiSelectionReader() = default;

// Makes m_bus usable, reusing a live connection. The address comes from the environment when set
// there, otherwise from the session bus. False leaves the caller with nothing to read; the next
// read tries again.
QCoro::Task<bool> AtspiSelectionReader::ensureBus(QDeadlineTimer deadline)
{
    if (m_bus && m_bus->isConnected())
        co_return true;
    QPointer<AtspiSelectionReader> self(this);
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        auto message = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, kGetaddress);
        // A call gets the smaller of its own limit and what is left of the whole read: with 40 ms
        // left and a limit of 100 ms it gets 40. An expired deadline gives 0 and nothing is sent.
        const auto timeout = std::min<qint64>(deadline.remainingTime(), m_limits.callTimeout.count());
        if (timeout <= 0)
            co_return false;
        const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, static_cast<int>(timeout));
        const QDBusMessage reply = co_await pending;
        if (!self)
            co_return false;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCDebug(lcAtspi) << "no accessibility bus:" << reply.errorMessage();
            co_return false;
        }
        address = reply.arguments().constFirst().toString();
    }
    // connectToBus() hands back an existing connection of the same name, even a dead one, so the
    // old name has to be dropped first.
    QDBusConnection::disconnectFromBus(kConnectionName);
    m_bus = QDBusConnection::connectToBus(address, kConnectionName);
    if (!m_bus->isConnected()) {
        qCDebug(lcAtspi) << "cannot reach the accessibility bus" << m_bus->lastError().message();
        // call() takes a set m_bus as permission to send, so a failed connection must not stay in
        // it.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(kConnectionName);
        co_return false;
    }
    co_return true;
}

// The one way requests reach the accessibility bus. Error replies, timeouts, an expired deadline
// and a missing bus all give nothing; a message, when present, is a real reply, though its
// argument list may still be empty. No member is touched after the wait, so this coroutine needs
// no QPointer of its own. The parameters are taken by value because they must outlive the caller's
// expressions while the call is pending.
QCoro::Task<std::optional<QDBusMessage>> AtspiSelectionReader::call(
    Ref ref, QString interface, QString method, QVariantList args, QDeadlineTimer deadline)
{
    const auto timeout = std::min<qint64>(deadline.remainingTime(), m_limits.callTimeout.count());
    if (timeout <= 0 || !m_bus)
        co_return std::nullopt;
    auto message = QDBusMessage::createMethodCall(ref.service, ref.path.path(), interface, method);
    message.setArguments(args);
    const QDBusPendingCall pending = m_bus->asyncCall(message, static_cast<int>(timeout));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return std::nullopt;
    co_return reply;
}

// Returns the application and its window as a pair: the window is where the focus search starts,
// the application is what has the name. The first window in registry order that reports ACTIVE
// wins. When none does, the hint, if one is set, picks among the windows already collected.
QCoro::Task<std::optional<std::pair<Ref, Ref>>> AtspiSelectionReader::findActiveWindow(QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    const auto apps = co_await call(kRegistryRoot, kAccessible, kGetchildren, {}, deadline);
    if (!self || !apps)
        co_return std::nullopt;
    const std::vector<Ref> appRefs = parseRefs(*apps, kRegistryRoot.service);

    // Ask every application at once: a hung one then costs one timeout, not one per
    // application before it in the registry.
    std::vector<QCoro::Task<std::optional<QDBusMessage>>> windowCalls;
    for (const Ref& app : appRefs)
        windowCalls.push_back(call(app, kAccessible, kGetchildren, {}, deadline));
    std::vector<std::pair<Ref, Ref>> windows;
    // The replies are taken in the order of appRefs whatever order they arrive in, so index i
    // joins a reply to its application and the result does not depend on timing.
    for (size_t i = 0; i < appRefs.size(); ++i) {
        const auto reply = co_await std::move(windowCalls[i]);
        if (!self)
            co_return std::nullopt;
        // An application that fails or times out is skipped; the others can still hold the active
        // window.
        if (!reply)
            continue;
        for (Ref& window : parseRefs(*reply, appRefs[i].service))
            windows.emplace_back(appRefs[i], std::move(window));
    }

    std::vector<QCoro::Task<std::optional<QDBusMessage>>> stateCalls;
    for (const auto& window : windows)
        stateCalls.push_back(call(window.second, kAccessible, kGetstate, {}, deadline));
    std::optional<std::pair<Ref, Ref>> active;
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto state = co_await std::move(stateCalls[i]);
        if (!self)
            co_return std::nullopt;
        // Once a window is found the remaining states are still awaited, but they can no longer
        // replace it.
        if (!active && state && (parseStateWord(*state) & kStateActive))
            active = windows[i];
    }
    if (active || !m_activeWindowHint)
        co_return active;
    co_return co_await hintedWindow(std::move(windows), deadline);
}

// Picks a window by the process id and title of the hint. The bus daemon is asked for the process
// behind each connection, and the windows of other processes are dropped. If one window is left it
// is taken whatever its title; if several are left the first with exactly the hinted title is
// taken; otherwise there is no result.
QCoro::Task<std::optional<std::pair<Ref, Ref>>> AtspiSelectionReader::hintedWindow(
    std::vector<std::pair<Ref, Ref>> windows, QDeadlineTimer deadline)
{
    const WindowHint hint = m_activeWindowHint();
    if (hint.pid <= 0 || windows.empty())
        co_return std::nullopt;
    QPointer<AtspiSelectionReader> self(this);
    std::vector<QString> services;
    for (const auto& window : windows) {
        // Windows of one application share a connection, so its process id is asked for once:
        // three windows on two connections cost two calls.
        if (std::find(services.cbegin(), services.cend(), window.first.service) == services.cend())
            services.push_back(window.first.service);
    }
    std::vector<QCoro::Task<std::optional<QDBusMessage>>> pidCalls;
    for (const QString& service : services) {
        const QVariantList pidArgs { service };
        pidCalls.push_back(call(kBusDaemon, kBusDaemonInterface, kGetconnectionpid, pidArgs, deadline));
    }
    std::vector<QString> hinted;
    for (size_t i = 0; i < services.size(); ++i) {
        const auto pid = co_await std::move(pidCalls[i]);
        if (!self)
            co_return std::nullopt;
        if (pid && !pid->arguments().isEmpty() && pid->arguments().constFirst().toLongLong() == hint.pid)
            hinted.push_back(services[i]);
    }
    // Must come before the title test: another process may have a window with the same title. If
    // no connection matched the process id, this empties the list and the result is nothing.
    std::erase_if(windows, [&hinted](const std::pair<Ref, Ref>& window) {
        return std::find(hinted.cbegin(), hinted.cend(), window.first.service) == hinted.cend();
    });
    if (windows.size() == 1)
        co_return windows.front();

    // A browser keeps hidden windows of its own beside the one shown: the title tells them apart.
    std::vector<QCoro::Task<std::optional<QDBusMessage>>> nameCalls;
    const QVariantList nameArgs { kAccessible, kName };
    for (const auto& window : windows)
        nameCalls.push_back(call(window.second, kProperties, kGet, nameArgs, deadline));
    std::optional<std::pair<Ref, Ref>> titled;
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto name = co_await std::move(nameCalls[i]);
        if (!self)
            co_return std::nullopt;
        // An empty hinted title matches nothing; otherwise a nameless hidden window could be taken
        // for the one shown.
        if (!titled && name && !name->arguments().isEmpty() && !hint.title.isEmpty()
            && name->arguments().constFirst().value<QDBusVariant>().variant().toString() == hint.title)
            titled = windows[i];
    }
    co_return titled;
}

// Chooses how to read. A focused text object that is not itself SELECTED is read directly, and an
// empty result there is final. A focused object without text, or one marked SELECTED, may be part
// of a larger document, so the selected paragraphs are tried first and the object's own selection
// after them. The walk runs only when the search found nothing, or found an object without text
// from which no paragraphs could be read.
QCoro::Task<std::optional<QString>> AtspiSelectionReader::readFocusedSelection(Ref window, QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    const auto focused = co_await searchFocused(window, deadline);
    if (!self)
        co_return std::nullopt;
    if (focused && focused->text && !focused->selected)
        co_return co_await readSelection(focused->ref, deadline);
    if (focused) {
        // A focused paragraph holds only its own part of a selection across paragraphs, and a
        // focused pane none: without this the reader walked LibreOffice's thousand objects.
        bool beyondView = false;
        auto paragraphs = co_await readSelectedParagraphs(*focused, deadline, &beyondView);
        if (!self || beyondView)
            co_return std::nullopt;
        // Nothing is returned when the selection may reach past what the document lists, even
        // though a part could be read: a cut-off text would look like a complete one to the
        // caller.
        if (paragraphs)
            co_return paragraphs;
        if (focused->text)
            co_return co_await readSelection(focused->ref, deadline);
    }
    const auto walked = co_await walkForFocusedText(window, deadline);
    if (!self || !walked)
        co_return std::nullopt;
    co_return co_await readSelection(*walked, deadline);
}

// Asks the application itself for its focused object through Collection, which takes one call
// instead of one or more per object. Gives nothing when the window does not answer that call or
// nothing matches; the caller then walks the tree.
QCoro::Task<std::optional<AtspiSelectionReader::Focused>> AtspiSelectionReader::searchFocused(
    Ref window, QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    const QVariantList searchArgs = stateMatchArguments(kStateFocused, kFocusedMatches);
    const auto matches = co_await call(window, kCollection, kGetmatches, searchArgs, deadline);
    if (!self || !matches)
        co_return std::nullopt;
    const std::vector<Ref> found = parseRefs(*matches, window.service);
    if (found.empty())
        co_return std::nullopt;
    Focused focused { found.front() };
    auto interfacesCall = call(focused.ref, kAccessible, kGetinterfaces, {}, deadline);
    auto stateCall = call(focused.ref, kAccessible, kGetstate, {}, deadline);
    const auto interfaces = co_await std::move(interfacesCall);
    const auto state = co_await std::move(stateCall);
    if (!self)
        co_return std::nullopt;
    // A failed reply counts as "no text" or "not selected", which sends the caller on to the
    // paragraph search or the walk instead of ending the read.
    focused.text = interfaces && !interfaces->arguments().isEmpty()
        && interfaces->arguments().constFirst().toStringList().contains(kText);
    focused.selected = state && (parseStateWord(*state) & kStateSelected);
    qCDebug(lcAtspi) << "the application's search gave a focused object" << (focused.text ? "with" : "without")
                     << "text" << (focused.selected ? "(selected)" : "");
    co_return focused;
}

// Lists the objects inside `container` that carry the SELECTED state, in tree order. Empty on
// failure as well as when there are none, so callers treat both alike.
QCoro::Task<std::vector<Ref>> AtspiSelectionReader::selectedObjects(Ref container, int count, QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    const QVariantList searchArgs = stateMatchArguments(kStateSelected, count);
    const auto matches = co_await call(container, kCollection, kGetmatches, searchArgs, deadline);
    if (!self || !matches)
        co_return std::vector<Ref> {};
    auto found = parseRefs(*matches, container.service);
    // The count in the request binds only the application that answers it; the cut here keeps the
    // number of later calls bounded.
    if (found.size() > static_cast<size_t>(count))
        found.resize(static_cast<size_t>(count));
    co_return found;
}

// Reads a selection that spans paragraphs: from a selected paragraph to its parent document, from
// there to the document's selected paragraphs, and then each one's own part. `beyondView` is set
// only when the selection touches the edge of what is listed, which tells the caller to stop and
// not to fall back to a partial read. It points into the awaiting caller's frame.
QCoro::Task<std::optional<QString>> AtspiSelectionReader::readSelectedParagraphs(
    Focused focused, QDeadlineTimer deadline, bool* beyondView)
{
    QPointer<AtspiSelectionReader> self(this);
    Ref paragraph = focused.ref;
    // A focused object without text is a pane, not a paragraph, so the first selected object
    // inside it is used to find the document.
    if (!focused.text) {
        const auto inside = co_await selectedObjects(focused.ref, 1, deadline);
        if (!self || inside.empty())
            co_return std::nullopt;
        paragraph = inside.front();
    }
    // The document is the paragraph's parent: its own search lists every selected paragraph,
    // where the pane's stops at the first (LibreOffice manages the document's descendants).
    const QVariantList parentArgs { kAccessible, kParent };
    const auto parentReply = co_await call(paragraph, kProperties, kGet, parentArgs, deadline);
    if (!self)
        co_return std::nullopt;
    const auto document = parentReply ? parseRefProperty(*parentReply, paragraph.service) : std::nullopt;
    std::vector<Ref> paragraphs;
    std::vector<Ref> shown;
    if (document) {
        // Both lists are requested before either is awaited, since the edge test below needs the
        // two together.
        auto selectedCall = selectedObjects(*document, m_limits.maxEmbeddedObjects, deadline);
        auto shownCall = call(*document, kAccessible, kGetchildren, {}, deadline);
        paragraphs = co_await std::move(selectedCall);
        const auto children = co_await std::move(shownCall);
        if (!self)
            co_return std::nullopt;
        if (children)
            shown = parseRefs(*children, document->service);
    }
    // The document lists only the paragraphs on screen: a selection that reaches the first or
    // the last of them may go on beyond it (select all), and only PRIMARY holds all of it.
    const auto same = [](const Ref& a, const Ref& b) { return a.service == b.service && a.path == b.path; };
    // With p1, p2 and p3 shown, a selection of p2 alone is read here, while p2 and p3 touch the
    // end and are given up. If no children are listed the test cannot be made and the read goes
    // on.
    if (!paragraphs.empty() && !shown.empty()
        && (same(paragraphs.front(), shown.front()) || same(paragraphs.back(), shown.back()))) {
        qCDebug(lcAtspi) << "the selection reaches the edge of the paragraphs shown";
        *beyondView = true;
        co_return std::nullopt;
    }
    // Without a document, or with no selected paragraphs listed in it, the paragraph found first
    // is read alone.
    if (paragraphs.empty())
        paragraphs.push_back(paragraph);
    // Every paragraph at once; each gives the part of the selection it holds.
    std::vector<QCoro::Task<std::optional<QString>>> reads;
    for (const Ref& ref : paragraphs)
        reads.push_back(readSelection(ref, deadline));
    QStringList parts;
    // Awaited in document order, so the parts join in reading order even if later ones answer
    // first. A paragraph without a selection of its own is left out and adds no empty line.
    for (auto& read : reads) {
        const auto part = co_await std::move(read);
        if (part)
            parts.append(*part);
    }
    if (!self || parts.isEmpty())
        co_return std::nullopt;
    co_return parts.join(QLatin1Char('\n'));
}

// Depth-first search, in tree order, for the first object that is both FOCUSED and has a Text
// interface. A stack replaces recursion, so the limits on objects, depth, children per object and
// time are all checked in one place. Running into a limit gives the same result as finding
// nothing.
QCoro::Task<std::optional<Ref>> AtspiSelectionReader::walkForFocusedText(Ref window, QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    struct Pending {
        Ref ref;
        int depth;
    };
    std::vector<Pending> stack { { window, 0 } };
    int visited = 0;
    const std::chrono::nanoseconds walkEnd = now() + m_limits.walkTimeout;
    while (!stack.empty() && visited < m_limits.maxNodes && !deadline.hasExpired() && now() < walkEnd) {
        const Pending node = std::move(stack.back());
        stack.pop_back();
        ++visited;
        // No call of the walk outlives its budget either.
        const auto walkLeft = std::chrono::ceil<std::chrono::milliseconds>(walkEnd - now());
        // The time left is rounded up: 0.3 ms becomes 1 ms, whereas rounding down would give 0 and
        // call() would send nothing although the walk had not ended yet.
        const QDeadlineTimer nodeDeadline(std::min<qint64>(deadline.remainingTime(), walkLeft.count()));
        // Both requests in flight at once: one round trip per object instead of two.
        auto stateCall = call(node.ref, kAccessible, kGetstate, {}, nodeDeadline);
        // An object at maxDepth is still tested for focus, only its children are not asked for.
        // With a limit of 2, the window (0), its children (1) and their children (2) are visited.
        auto childrenCall
            = node.depth < m_limits.maxDepth ? call(node.ref, kAccessible, kGetchildren, {}, nodeDeadline) : noReply();
        const auto state = co_await std::move(stateCall);
        if (!self)
            co_return std::nullopt;
        if (state && (parseStateWord(*state) & kStateFocused)) {
            // Qt can leave stale FOCUSED states on containers: only an object with a
            // Text interface ends the search.
            const auto interfaces = co_await call(node.ref, kAccessible, kGetinterfaces, {}, nodeDeadline);
            if (!self)
                co_return std::nullopt;
            if (interfaces && !interfaces->arguments().isEmpty()
                && interfaces->arguments().constFirst().toStringList().contains(kText)) {
                qCDebug(lcAtspi) << "focused text object is the walk's object" << visited;
                co_return node.ref;
            }
        }
        const auto children = co_await std::move(childrenCall);
        if (!self)
            co_return std::nullopt;
        // No children, because of the depth limit or a failed call, closes this branch only; the
        // objects still on the stack are searched next.
        if (!children)
            continue;
        auto refs = parseRefs(*children, node.ref.service);
        // Children past the limit are never visited. This keeps one huge list or table from
        // filling the stack and using up the walk.
        if (refs.size() > static_cast<size_t>(m_limits.maxChildrenPerNode))
            refs.resize(static_cast<size_t>(m_limits.maxChildrenPerNode));
        // Reverse so the first child is searched first.
        for (auto it = refs.rbegin(); it != refs.rend(); ++it)
            stack.push_back({ std::move(*it), node.depth + 1 });
    }
    qCDebug(lcAtspi) << "no focused text object after" << visited << "objects";
    co_return std::nullopt;
}

// The clock in the limits, when set, replaces the steady clock for the walk's own budget. The
// QDeadlineTimer of the read does not follow it.
std::chrono::nanoseconds AtspiSelectionReader::now() const
{
    return m_limits.clock ? m_limits.clock() : std::chrono::steady_clock::now().time_since_epoch();
}

// Gives the first selection that holds text, together with its start offset. The offset is needed
// because embedded objects are later looked up by their position in the whole text, not in the
// selected part.
QCoro::Task<std::optional<std::pair<int, QString>>> AtspiSelectionReader::selectedRange(
    Ref text, QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    const auto count = co_await call(text, kText, kGetnselections, {}, deadline);
    if (!self || !count)
        co_return std::nullopt;
    const int selections = intArgument(*count, 0);
    // At most 16 selections are looked at, whatever count the application reports. A count of -1
    // or 0 skips the loop.
    for (int i = 0; i < selections && i < 16; ++i) {
        // GCC 12 miscompiles braced lists inside co_await expressions.
        const QVariantList rangeArgs { QVariant(i) };
        const auto range = co_await call(text, kText, kGetselection, rangeArgs, deadline);
        if (!self || !range)
            co_return std::nullopt;
        const int start = intArgument(*range, 0);
        const int end = intArgument(*range, 1);
        // A selection from 5 to 5 is just a caret and is skipped, as is a range with a missing or
        // negative start. A failed call, by contrast, ends the search.
        if (start < 0 || end <= start)
            continue;
        const QVariantList textArgs { QVariant(start), QVariant(end) };
        const auto content = co_await call(text, kText, kGettext, textArgs, deadline);
        if (!self || !content || content->arguments().isEmpty())
            co_return std::nullopt;
        const QString selected = content->arguments().constFirst().toString();
        if (!selected.isEmpty())
            co_return std::pair(start, selected);
    }
    co_return std::nullopt;
}

// Reads one object's selection with embedded objects expanded. Nothing is returned when no text is
// left, so that a caller never takes an empty string for a selection.
QCoro::Task<std::optional<QString>> AtspiSelectionReader::readSelection(Ref text, QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    const auto range = co_await selectedRange(text, deadline);
    if (!self || !range)
        co_return std::nullopt;
    // One budget for all objects nested in this selection. It lives in this coroutine's frame,
    // which stays alive while the expansion below is awaited, so the pointer handed down remains
    // valid.
    int budget = m_limits.maxEmbeddedObjects;
    QString expanded = co_await expandEmbedded(text, range->second, range->first, 0, &budget, deadline);
    if (!self || isBlank(expanded))
        co_return std::nullopt;
    co_return expanded;
}

// Replaces the object markers in `text` with the text of their objects. `offset` is the position
// of text's first character within `owner`. It recurses through textOfObjectAt() and
// textOfEmbedded(), and `depth` and the shared `budget` make that end even if objects refer to
// each other in a circle.
QCoro::Task<QString> AtspiSelectionReader::expandEmbedded(
    Ref owner, QString text, int offset, int depth, int* budget, QDeadlineTimer deadline)
{
    if (!text.contains(QChar(kObjectReplacement)))
        co_return text;
    // The text split at its objects, every object asked for at once: a selection across
    // many paragraphs then costs the round trips of one paragraph, not of each in turn.
    std::vector<std::variant<QString, QCoro::Task<QString>>> pieces;
    // AT-SPI offsets count characters, QString counts UTF-16 units.
    int characterOffset = offset;
    // With offset 10, the text "a", marker, "b" has its marker at 11. An emoji in place of "a"
    // takes two UTF-16 units, yet the marker is still at 11, because characterOffset goes up by
    // one per character while i goes up by two.
    for (qsizetype i = 0; i < text.size(); ++characterOffset) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (text.at(i) != QChar(kObjectReplacement)) {
            // Plain characters gather in one string until an object starts the next piece, so the
            // pieces keep the order of the text.
            if (pieces.empty() || !std::holds_alternative<QString>(pieces.back()))
                pieces.emplace_back(QString());
            std::get<QString>(pieces.back()) += QStringView(text).mid(i, length);
            i += length;
            continue;
        }
        i += length;
        // Past a limit the marker is dropped and nothing takes its place: "a", marker, "b" becomes
        // "ab". The read still returns the rest of the selection.
        if (depth >= m_limits.maxEmbeddedDepth || *budget <= 0 || deadline.hasExpired())
            continue;
        // Counted before the task is created, because the task starts at once and shares this
        // budget with the objects nested below it.
        --*budget;
        pieces.emplace_back(textOfObjectAt(owner, characterOffset, depth, budget, deadline));
    }
    QPointer<AtspiSelectionReader> self(this);
    QString out;
    bool afterObject = false;
    // Every piece is awaited, even once this reader is gone: the objects' reads share `budget`.
    for (auto& piece : pieces) {
        if (auto* plain = std::get_if<QString>(&piece)) {
            out += *plain;
            afterObject = false;
            continue;
        }
        const QString inner = co_await std::move(std::get<QCoro::Task<QString>>(piece));
        // An empty object leaves afterObject as it was, so two paragraphs with an empty image
        // between them still get one line break.
        if (inner.isEmpty())
            continue;
        // Two objects side by side are blocks (paragraphs, list items) in practice: the
        // user sees them on separate lines.
        if (afterObject && !out.endsWith(QLatin1Char('\n')) && !inner.startsWith(QLatin1Char('\n')))
            out += QLatin1Char('\n');
        // Objects "one" and "two" side by side give "one\ntwo", while an object next to plain
        // text, such as a link within a sentence, is joined to it without a break.
        out += inner;
        afterObject = true;
    }
    co_return self ? out : QString();
}

// Finds the object at a character offset and reads it one level deeper. No object, or one that
// cannot be read, gives an empty string, which the caller leaves out.
QCoro::Task<QString> AtspiSelectionReader::textOfObjectAt(
    Ref owner, int offset, int depth, int* budget, QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    const auto object = co_await embeddedObject(owner, offset, deadline);
    if (!self || !object)
        co_return QString();
    co_return co_await textOfEmbedded(*object, depth + 1, budget, deadline);
}

// Turns a marker's character offset into the object behind it. Hypertext is tried first: offset to
// link index, link index to link, link to its first object. If a step gives nothing, the position
// among the owner's children is used instead.
QCoro::Task<std::optional<AtspiSelectionReader::Ref>> AtspiSelectionReader::embeddedObject(
    Ref owner, int offset, QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    const QVariantList offsetArgs { QVariant(offset) };
    const auto index = co_await call(owner, kHypertext, kGetlinkindex, offsetArgs, deadline);
    if (!self)
        co_return std::nullopt;
    const int link = index ? intArgument(*index, 0) : -1;
    if (link >= 0) {
        const QVariantList linkArgs { QVariant(link) };
        const auto linkReply = co_await call(owner, kHypertext, kGetlink, linkArgs, deadline);
        const auto linkRef = self && linkReply ? parseRef(*linkReply, owner.service) : std::nullopt;
        if (linkRef) {
            const QVariantList objectArgs { QVariant(0) };
            const auto objectReply = co_await call(*linkRef, kHyperlink, kGetobject, objectArgs, deadline);
            if (!self)
                co_return std::nullopt;
            if (objectReply) {
                if (auto object = parseRef(*objectReply, linkRef->service))
                    co_return object;
            }
        }
        if (!self)
            co_return std::nullopt;
    }
    // Without Hypertext, the n-th embedded object is the n-th child.
    const QVariantList beforeArgs { QVariant(0), QVariant(offset) };
    const auto before = co_await call(owner, kText, kGettext, beforeArgs, deadline);
    if (!self || !before || before->arguments().isEmpty())
        co_return std::nullopt;
    // The markers before the offset give the child's index: for "x", marker, "y", marker and
    // offset 3, the text before is "x", marker, "y". It holds one marker, so the child at index 1
    // is the object.
    const auto childIndex = before->arguments().constFirst().toString().count(QChar(kObjectReplacement));
    const QVariantList childArgs { QVariant(static_cast<int>(childIndex)) };
    const auto child = co_await call(owner, kAccessible, kGetchildatindex, childArgs, deadline);
    if (!self || !child)
        co_return std::nullopt;
    co_return parseRef(*child, owner.service);
}

// Gives an object's text, either from its Text interface, with its own embedded objects expanded
// in turn, or from its children when it has none. Failures give an empty string, so one unreadable
// object does not spoil the text around it.
QCoro::Task<QString> AtspiSelectionReader::textOfEmbedded(Ref object, int depth, int* budget, QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    const auto interfaces = co_await call(object, kAccessible, kGetinterfaces, {}, deadline);
    if (!self || !interfaces || interfaces->arguments().isEmpty())
        co_return QString();
    if (interfaces->arguments().constFirst().toStringList().contains(kText)) {
        // An object the selection only partly covers (the first and last paragraph) has
        // its own selection; one that lies wholly inside it reports none.
        auto range = co_await selectedRange(object, deadline);
        if (!self)
            co_return QString();
        if (!range) {
            // The end offset -1 means "up to the end of the text" in AT-SPI.
            const QVariantList allArgs { QVariant(0), QVariant(-1) };
            const auto all = co_await call(object, kText, kGettext, allArgs, deadline);
            if (!self || !all || all->arguments().isEmpty())
                co_return QString();
            // The whole text starts at character 0, so that is the base from which its embedded
            // objects are located.
            range = std::pair(0, all->arguments().constFirst().toString());
        }
        co_return co_await expandEmbedded(object, range->second, range->first, depth, budget, deadline);
    }
    // A container without text of its own (a list, a table row): its children in order.
    const auto children = co_await call(object, kAccessible, kGetchildren, {}, deadline);
    if (!self || !children || depth >= m_limits.maxEmbeddedDepth)
        co_return QString();
    // All children at once, each awaited even once this reader is gone (they share `budget`).
    std::vector<QCoro::Task<QString>> childTexts;
    for (const Ref& child : parseRefs(*children, object.service)) {
        if (*budget <= 0 || deadline.hasExpired())
            break;
        // Children draw on the same budget as embedded objects: with 3 left, at most the first
        // three of five children are started.
        --*budget;
        childTexts.push_back(textOfEmbedded(child, depth + 1, budget, deadline));
    }
    QStringList parts;
    for (auto& childText : childTexts) {
        const QString part = co_await std::move(childText);
        // Empty children are left out so that icons or spacers in a list or a table row add no
        // blank lines.
        if (!part.isEmpty())
            parts.append(part);
    }
    if (!self)
        co_return QString();
    co_return parts.join(QLatin1Char('\n'));
}

// The entry point for a read: bus, active window, focused selection. Nothing is returned when any
// of the steps fails or the time runs out, and the caller cannot tell that from an empty
// selection.
QCoro::Task<std::optional<QString>> AtspiSelectionReader::readSelectedText()
{
    QPointer<AtspiSelectionReader> self(this);
    // One deadline covers all the steps, so a slow start leaves less time for the later ones and
    // the total stays bounded.
    const QDeadlineTimer deadline(m_limits.totalTimeout);
    // Where a slow read spends its time, step by step (QT_LOGGING_RULES="quibly.atspi.debug=true").
    QElapsedTimer steps;
    steps.start();
    if (!co_await ensureBus(deadline) || !self)
        co_return std::nullopt;
    const auto active = co_await findActiveWindow(deadline);
    if (!self || !active)
        co_return std::nullopt;
    qCDebug(lcAtspi, "active window after %.1f ms", steps.nsecsElapsed() / 1e6);
    auto selection = co_await readFocusedSelection(active->second, deadline);
    if (!self)
        co_return std::nullopt;
    qCDebug(lcAtspi, "selection read after %.1f ms", steps.nsecsElapsed() / 1e6);
    co_return selection;
}

// Goes the same way as readSelectedText() up to the active window, but then asks the application
// object, the first of the pair, for its Name property. Empty when no active window is found or
// the application does not answer.
QCoro::Task<QString> AtspiSelectionReader::activeApplicationName()
{
    QPointer<AtspiSelectionReader> self(this);
    const QDeadlineTimer deadline(m_limits.totalTimeout);
    if (!co_await ensureBus(deadline) || !self)
        co_return QString();
    const auto active = co_await findActiveWindow(deadline);
    if (!self || !active)
        co_return QString();
    const QVariantList nameArgs { kAccessible, kName };
    const auto reply = co_await call(active->first, kProperties, kGet, nameArgs, deadline);
    if (!reply || reply->arguments().isEmpty())
        co_return QString();
    co_return reply->arguments().constFirst().value<QDBusVariant>().variant().toString();
}

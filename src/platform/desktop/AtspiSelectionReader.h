#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QDBusMessage;

// Reads the selected text of the application in front through AT-SPI 2: the focused
// object of the active application's active window, then its Text interface selection.
// The focused object comes from the application's own search where it has one (GTK 3, the
// browsers, LibreOffice), else from a walk of the window's tree. Every D-Bus call is
// asynchronous with a short timeout, the walk has a time and node budget of its own and the
// whole read one more, so a hung or huge application cannot stall Quibly.
class AtspiSelectionReader final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds callTimeout { 500 };
        std::chrono::milliseconds totalTimeout { 1000 };
        int maxNodes = 4000;
        int maxDepth = 64;
        int maxChildrenPerNode = 512;
        // Embedded objects (U+FFFC) expanded per selection, and how deep they nest.
        int maxEmbeddedObjects = 256;
        int maxEmbeddedDepth = 8;
        // The walk of a window's tree: a large application (LibreOffice: over a thousand
        // objects) would otherwise take the whole read's time before PRIMARY is asked.
        std::chrono::milliseconds walkTimeout { 250 };
        // The clock the walk's budget is measured on; the steady clock when empty.
        std::function<std::chrono::nanoseconds()> clock;
    };

    explicit AtspiSelectionReader(QObject* parent = nullptr);
    AtspiSelectionReader(Limits limits, QObject* parent);
    ~AtspiSelectionReader() override;

    // The selection of the focused text object, with every embedded object (U+FFFC, as web
    // pages show paragraphs and links) replaced by the text of the object it stands for,
    // present only when more than white space is left. Nothing
    // when the accessibility bus is missing, no window is active, nothing focused has a
    // Text interface, the application does not answer in time, or nothing is selected.
    QCoro::Task<std::optional<QString>> readSelectedText();

    // The accessible name of the application that owns the active window; empty when
    // unknown.
    QCoro::Task<QString> activeApplicationName();

    struct Ref {
        QString service;
        QDBusObjectPath path;
    };

    // The window the user works in as the window system knows it: its process and title.
    // Used when no application marks a window ACTIVE (Chromium does not on every window
    // manager): the window of that process with that title is taken instead.
    struct WindowHint {
        long pid = 0;
        QString title;
    };
    void setActiveWindowHint(std::function<WindowHint()> hint) { m_activeWindowHint = std::move(hint); }

private:
    QCoro::Task<bool> ensureBus(QDeadlineTimer deadline);
    QCoro::Task<std::optional<QDBusMessage>> call(
        Ref ref, QString interface, QString method, QVariantList args, QDeadlineTimer deadline);
    // The application root and its active top-level window.
    QCoro::Task<std::optional<std::pair<Ref, Ref>>> findActiveWindow(QDeadlineTimer deadline);
    // Among `windows` (application, window), the one the window hint names.
    QCoro::Task<std::optional<std::pair<Ref, Ref>>> hintedWindow(
        std::vector<std::pair<Ref, Ref>> windows, QDeadlineTimer deadline);
    // The application's own search first, the walk when it has none or finds nothing.
    QCoro::Task<std::optional<QString>> readFocusedSelection(Ref window, QDeadlineTimer deadline);
    struct Focused {
        Ref ref;
        bool text = false;
        bool selected = false;
    };
    // One Collection call: the application searches its own tree, where a walk costs a round
    // trip per object (tens of milliseconds in a browser).
    QCoro::Task<std::optional<Focused>> searchFocused(Ref window, QDeadlineTimer deadline);
    // The selection of a document that marks every paragraph it covers SELECTED (LibreOffice),
    // found from the focused object: one of those paragraphs, or a pane around them.
    // `beyondView` is set when the selection may go on past the paragraphs the document
    // shows: nothing is read then.
    QCoro::Task<std::optional<QString>> readSelectedParagraphs(
        Focused focused, QDeadlineTimer deadline, bool* beyondView);
    // Objects in the SELECTED state under `container`, in tree order, at most `count`.
    QCoro::Task<std::vector<Ref>> selectedObjects(Ref container, int count, QDeadlineTimer deadline);
    QCoro::Task<std::optional<Ref>> walkForFocusedText(Ref window, QDeadlineTimer deadline);
    std::chrono::nanoseconds now() const;
    QCoro::Task<std::optional<QString>> readSelection(Ref text, QDeadlineTimer deadline);
    // The first non-empty selection of `text`: its start offset and its raw text.
    QCoro::Task<std::optional<std::pair<int, QString>>> selectedRange(Ref text, QDeadlineTimer deadline);
    // `text` of `owner`, starting at character `offset`, with its embedded objects expanded;
    // `budget` counts down the objects still allowed.
    QCoro::Task<QString> expandEmbedded(
        Ref owner, QString text, int offset, int depth, int* budget, QDeadlineTimer deadline);
    // The object behind the embedded-object character at `offset` of `owner`: its
    // hyperlink's object, else the child with that character's index among them.
    QCoro::Task<std::optional<Ref>> embeddedObject(Ref owner, int offset, QDeadlineTimer deadline);
    // The text of the object behind the embedded-object character at `offset` of `owner`.
    QCoro::Task<QString> textOfObjectAt(Ref owner, int offset, int depth, int* budget, QDeadlineTimer deadline);
    // What of an embedded object lies in the selection around it.
    QCoro::Task<QString> textOfEmbedded(Ref object, int depth, int* budget, QDeadlineTimer deadline);

    Limits m_limits;
    std::optional<QDBusConnection> m_bus;
    std::function<WindowHint()> m_activeWindowHint;
};

#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class ClipboardTargetReader;
class QClipboard;
class QMimeData;

// The clipboard side of the copy fallback. The copy shortcut makes the application in
// front replace the clipboard with the selection; this keeps what was there before, so the
// caller can put it back when the request ends without a reply. Nothing is written to the
// clipboard before the copy.
//
// What is kept is read from the clipboard's owner asynchronously, format by format, each
// within a size budget and a short timeout: only the formats a user would miss (text, rich
// text, a list of files, one image). A slow or silent owner costs at most the snapshot's
// timeout and never blocks the UI thread; what could not be kept is logged and left behind.
class ClipboardCopyCapture final : public QObject {
    Q_OBJECT
public:
    // What keeping the clipboard may cost. The double tap waits for the keeping before its copy
    // shortcut, so the timeouts are what a user can feel; the sizes bound the memory a kept
    // clipboard holds until the request ends.
    struct Limits {
        qsizetype maxImageBytes = 10 * 1024 * 1024;
        qsizetype maxTextBytes = 1024 * 1024;
        // For the list of formats and for each format read.
        std::chrono::milliseconds targetTimeout { 300 };
        // For the whole keeping: formats not read by then are left behind.
        std::chrono::milliseconds snapshotTimeout { 1000 };
    };

    // `reader` reads the clipboard's owner; it must outlive this object. Null: the reader of
    // the platform, owned by this object.
    explicit ClipboardCopyCapture(
        QClipboard* clipboard, ClipboardTargetReader* reader = nullptr, QObject* parent = nullptr);
    ClipboardCopyCapture(
        QClipboard* clipboard, ClipboardTargetReader* reader, Limits limits, QObject* parent = nullptr);
    ~ClipboardCopyCapture() override;

    // A fresh request token: a UUID in upper-case canonical form.
    static QString makeMarker();

    // Keeps a copy of the clipboard's content for the request `marker`; ends once it is kept
    // (or given up), so the copy shortcut can follow. Password managers' secrets
    // (x-kde-passwordManagerHint: secret) are not kept. A newer request takes over the content
    // kept by an older one while the clipboard still holds what the user had or a text our
    // own copies brought, and shares a keeping still under way: the user's content is what
    // comes back, never our copy of a selection.
    QCoro::Task<> keepPreviousContent(QString marker);
    // The text the copy of request `marker` (the latest or an earlier one sharing its kept
    // content) brought to the clipboard.
    void noteCopiedText(const QString& marker, const QString& text);
    // The request `marker` delivered its reply: what was kept for it is dropped.
    void dropPreviousContent(const QString& marker);

    // Puts back the content kept for `marker`, but only while the clipboard holds the text
    // our own copy shortcut brought (`copiedText`) or nothing at all: something the user
    // copied meanwhile is never overwritten, and a clipboard our copy did not change is
    // left with its owner. Returns whether the clipboard was changed. The kept content is
    // dropped either way, unless `marker` is not the latest request (that one restores).
    bool restorePreviousContent(const QString& marker, const std::optional<QString>& copiedText = std::nullopt);

    bool hasSavedContent() const { return m_saved != nullptr || m_savedWasEmpty; }
    const Limits& limits() const { return m_limits; }

Q_SIGNALS:
    // A keeping under way has ended (kept or given up).
    void snapshotFinished();

private:
    enum class Kept { content, empty, unknown };
    struct Snapshot {
        Kept kept = Kept::unknown;
        std::unique_ptr<QMimeData> mime;
    };
    QCoro::Task<Snapshot> snapshot();
    QCoro::Task<bool> holdsOurCopy();
    bool holdsOnly(const QString& text) const;
    void reset();

    Limits m_limits;
    QPointer<QClipboard> m_clipboard;
    std::unique_ptr<ClipboardTargetReader> m_ownReader;
    ClipboardTargetReader* m_reader;
    std::unique_ptr<QMimeData> m_saved;
    bool m_savedWasEmpty = false;
    // A chain of requests holds the user's content (even when none of it could be kept).
    bool m_holding = false;
    bool m_snapshotting = false;
    QString m_activeMarker;
    // The requests sharing the kept content, the latest (active) one last.
    QStringList m_chainMarkers;
    // What the copies of the requests sharing the kept content brought to the clipboard.
    QStringList m_copiedTexts;
};

#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QClipboard;
class QMimeData;

// The clipboard side of the copy fallback: a marker on the clipboard, then a watch for
// the text the application in front copies over it. Keeps what was on the clipboard
// before, so the caller can put it back when nothing (or only the marker) is left there.
class ClipboardCopyCapture final : public QObject {
    Q_OBJECT
public:
    struct Polling {
        int checks = 10;
        std::chrono::milliseconds interval { 100 };
        // Waits one interval before each check; QCoro::sleepFor when empty. Tests pass their
        // own to decide exactly what happens before which check.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
    };
    // Formats of the previous content beyond this total are not kept.
    static constexpr qsizetype maxSavedBytes = 10 * 1024 * 1024;

    explicit ClipboardCopyCapture(QClipboard* clipboard, QObject* parent = nullptr);
    ClipboardCopyCapture(QClipboard* clipboard, Polling polling, QObject* parent);
    ~ClipboardCopyCapture() override;

    // A fresh marker: a UUID in upper-case canonical form.
    static QString makeMarker();

    // Keeps a copy of the clipboard's content, clears it and writes `marker` as plain text.
    // Password managers' secrets (x-kde-passwordManagerHint: secret) are not kept.
    void placeMarker(const QString& marker);

    // Up to `checks` reads, one every `interval`, without blocking: the first plain text
    // that is non-empty and not exactly `marker`, or nothing.
    QCoro::Task<std::optional<QString>> pollClipboardForCopiedText(QString marker);

    // Puts back the content kept by `placeMarker`, but only while the clipboard still holds
    // `marker`, the text our own copy shortcut brought (`copiedText`), or nothing at all:
    // something the user copied meanwhile is never overwritten. Returns whether the
    // clipboard was changed. The kept content is dropped either way, unless `marker` is not
    // the latest one placed (the newer request restores then).
    bool restorePreviousContent(const QString& marker, const std::optional<QString>& copiedText = std::nullopt);

    bool hasSavedContent() const { return m_saved != nullptr || m_savedWasEmpty; }

private:
    std::unique_ptr<QMimeData> snapshot() const;
    bool holdsOnly(const QString& text) const;

    QPointer<QClipboard> m_clipboard;
    Polling m_polling;
    std::unique_ptr<QMimeData> m_saved;
    bool m_savedWasEmpty = false;
    QString m_activeMarker;
};

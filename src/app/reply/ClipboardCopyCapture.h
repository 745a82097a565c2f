#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QClipboard;
class QMimeData;

// The clipboard side of the copy fallback. The copy shortcut makes the application in
// front replace the clipboard with the selection; this keeps what was there before, so the
// caller can put it back when the request ends without a reply. Nothing is written to the
// clipboard before the copy.
class ClipboardCopyCapture final : public QObject {
    Q_OBJECT
public:
    // Formats of the previous content beyond this total are not kept.
    static constexpr qsizetype maxSavedBytes = 10 * 1024 * 1024;

    explicit ClipboardCopyCapture(QClipboard* clipboard, QObject* parent = nullptr);
    ~ClipboardCopyCapture() override;

    // A fresh request token: a UUID in upper-case canonical form.
    static QString makeMarker();

    // Keeps a copy of the clipboard's content for the request `marker`. Password managers'
    // secrets (x-kde-passwordManagerHint: secret) are not kept. A newer request takes over
    // from an older one still waiting for its copy (the clipboard then still holds what the
    // user had).
    void keepPreviousContent(const QString& marker);

    // Puts back the content kept for `marker`, but only while the clipboard holds the text
    // our own copy shortcut brought (`copiedText`) or nothing at all: something the user
    // copied meanwhile is never overwritten, and a clipboard our copy did not change is
    // left with its owner. Returns whether the clipboard was changed. The kept content is
    // dropped either way, unless `marker` is not the latest request (that one restores).
    bool restorePreviousContent(const QString& marker, const std::optional<QString>& copiedText = std::nullopt);

    bool hasSavedContent() const { return m_saved != nullptr || m_savedWasEmpty; }

private:
    std::unique_ptr<QMimeData> snapshot() const;
    bool holdsOnly(const QString& text) const;
    bool isEmpty() const;

    QPointer<QClipboard> m_clipboard;
    std::unique_ptr<QMimeData> m_saved;
    bool m_savedWasEmpty = false;
    QString m_activeMarker;
};

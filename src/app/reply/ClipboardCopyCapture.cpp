#include "app/reply/ClipboardCopyCapture.h"

#include <QClipboard>
#include <QMimeData>
#include <QUuid>

#include <algorithm>

namespace {

const QString kPasswordHint = QStringLiteral("x-kde-passwordManagerHint");

} // namespace

ClipboardCopyCapture::ClipboardCopyCapture(QClipboard* clipboard, QObject* parent)
    : QObject(parent)
    , m_clipboard(clipboard)
{
}

ClipboardCopyCapture::~ClipboardCopyCapture() = default;

QString ClipboardCopyCapture::makeMarker()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::unique_ptr<QMimeData> ClipboardCopyCapture::snapshot() const
{
    const QMimeData* current = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!current || current->formats().isEmpty())
        return nullptr;
    if (current->data(kPasswordHint) == "secret")
        return nullptr;
    auto copy = std::make_unique<QMimeData>();
    qsizetype total = 0;
    for (const QString& format : current->formats()) {
        const QByteArray data = current->data(format);
        if (total + data.size() > maxSavedBytes)
            continue;
        total += data.size();
        copy->setData(format, data);
    }
    return copy;
}

bool ClipboardCopyCapture::isEmpty() const
{
    const QMimeData* current = m_clipboard->mimeData(QClipboard::Clipboard);
    return !current || current->formats().isEmpty();
}

bool ClipboardCopyCapture::holdsOnly(const QString& text) const
{
    const QMimeData* current = m_clipboard->mimeData(QClipboard::Clipboard);
    return current && current->hasText() && current->text() == text;
}

bool ClipboardCopyCapture::holdsOurCopy() const
{
    return std::any_of(m_copiedTexts.cbegin(), m_copiedTexts.cend(), [this](const QString& text) { return holdsOnly(text); });
}

void ClipboardCopyCapture::reset()
{
    m_saved.reset();
    m_savedWasEmpty = false;
    m_activeMarker.clear();
    m_copiedTexts.clear();
}

void ClipboardCopyCapture::keepPreviousContent(const QString& marker)
{
    if (!m_clipboard)
        return;
    // An earlier request still holds the user's content: either its copy has not come yet
    // (the clipboard is still the user's) or the clipboard holds what that copy brought.
    const bool earlierStillHoldsIt = !m_activeMarker.isEmpty() && hasSavedContent()
        && (m_copiedTexts.isEmpty() || holdsOurCopy());
    if (!earlierStillHoldsIt) {
        reset();
        m_saved = snapshot();
        m_savedWasEmpty = !m_saved;
    }
    m_activeMarker = marker;
}

void ClipboardCopyCapture::noteCopiedText(const QString& marker, const QString& text)
{
    if (marker == m_activeMarker && !m_copiedTexts.contains(text))
        m_copiedTexts.append(text);
}

void ClipboardCopyCapture::dropPreviousContent(const QString& marker)
{
    if (marker == m_activeMarker)
        reset();
}

bool ClipboardCopyCapture::restorePreviousContent(const QString& marker, const std::optional<QString>& copiedText)
{
    // An older request has been followed by a newer one, which now owns the kept content.
    if (!m_clipboard || marker != m_activeMarker || !hasSavedContent())
        return false;
    auto saved = std::move(m_saved);
    const bool ours = (copiedText && holdsOnly(*copiedText)) || holdsOurCopy();
    reset();
    if (!ours && !(isEmpty() && saved))
        return false;
    if (saved)
        m_clipboard->setMimeData(saved.release(), QClipboard::Clipboard);
    else
        m_clipboard->clear(QClipboard::Clipboard);
    return true;
}

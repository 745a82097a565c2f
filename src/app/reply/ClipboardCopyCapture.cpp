#include "app/reply/ClipboardCopyCapture.h"

#include <QClipboard>
#include <QMimeData>
#include <QUuid>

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

void ClipboardCopyCapture::keepPreviousContent(const QString& marker)
{
    if (!m_clipboard)
        return;
    m_saved = snapshot();
    m_savedWasEmpty = !m_saved;
    m_activeMarker = marker;
}

bool ClipboardCopyCapture::restorePreviousContent(const QString& marker, const std::optional<QString>& copiedText)
{
    // An older request has been followed by a newer one, which now owns the kept content.
    if (!m_clipboard || marker != m_activeMarker || !hasSavedContent())
        return false;
    auto saved = std::move(m_saved);
    m_savedWasEmpty = false;
    m_activeMarker.clear();
    const bool ours = copiedText ? holdsOnly(*copiedText) : false;
    if (!ours && !(isEmpty() && saved))
        return false;
    if (saved)
        m_clipboard->setMimeData(saved.release(), QClipboard::Clipboard);
    else
        m_clipboard->clear(QClipboard::Clipboard);
    return true;
}

#include "app/reply/ClipboardCopyCapture.h"

#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QMimeData>
#include <QUuid>

namespace {

const QString kPasswordHint = QStringLiteral("x-kde-passwordManagerHint");

} // namespace

ClipboardCopyCapture::ClipboardCopyCapture(QClipboard* clipboard, QObject* parent)
    : ClipboardCopyCapture(clipboard, Polling {}, parent)
{
}

ClipboardCopyCapture::ClipboardCopyCapture(QClipboard* clipboard, Polling polling, QObject* parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_polling(polling)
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

bool ClipboardCopyCapture::holdsOnly(const QString& text) const
{
    const QMimeData* current = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!current || current->formats().isEmpty())
        return true;
    return current->hasText() && current->text() == text;
}

void ClipboardCopyCapture::placeMarker(const QString& marker)
{
    if (!m_clipboard)
        return;
    // A second request while the first one's marker is still there must not keep that
    // marker as "the previous content": the user's own content is already kept.
    const bool previousIsOurs = !m_activeMarker.isEmpty() && hasSavedContent() && holdsOnly(m_activeMarker);
    if (!previousIsOurs) {
        m_saved = snapshot();
        m_savedWasEmpty = !m_saved;
    }
    m_activeMarker = marker;
    m_clipboard->clear(QClipboard::Clipboard);
    m_clipboard->setText(marker, QClipboard::Clipboard);
}

QCoro::Task<std::optional<QString>> ClipboardCopyCapture::pollClipboardForCopiedText(QString marker)
{
    QPointer<ClipboardCopyCapture> self(this);
    for (int check = 0; check < m_polling.checks; ++check) {
        if (m_polling.wait)
            co_await m_polling.wait(m_polling.interval);
        else
            co_await QCoro::sleepFor(m_polling.interval);
        if (!self || !self->m_clipboard)
            co_return std::nullopt;
        const QString text = m_clipboard->text(QClipboard::Clipboard);
        if (!text.isEmpty() && text != marker)
            co_return text;
    }
    co_return std::nullopt;
}

bool ClipboardCopyCapture::restorePreviousContent(const QString& marker, const std::optional<QString>& copiedText)
{
    // An older request's marker has been replaced by a newer one, which now owns the kept
    // content.
    if (!m_clipboard || marker != m_activeMarker || !hasSavedContent())
        return false;
    auto saved = std::move(m_saved);
    m_savedWasEmpty = false;
    m_activeMarker.clear();
    if (!holdsOnly(marker) && !(copiedText && holdsOnly(*copiedText)))
        return false;
    if (saved)
        m_clipboard->setMimeData(saved.release(), QClipboard::Clipboard);
    else
        m_clipboard->clear(QClipboard::Clipboard);
    return true;
}

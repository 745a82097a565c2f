#include "app/reply/ClipboardCopyCapture.h"

#include "common/AppLog.h"
#include "platform/ClipboardTargetReader.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QMimeData>
#include <QUuid>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;
using Failure = ClipboardTargetReader::Failure;

const QString kPasswordHint = QStringLiteral("x-kde-passwordManagerHint");
const QString kText = QStringLiteral("text/plain");
const QStringList kTextTargets = { QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8") };
const QString kPng = QStringLiteral("image/png");

QString reasonText(Failure failure)
{
    switch (failure) {
    case Failure::none:
        break;
    case Failure::noOwner:
        return QStringLiteral("所有者なし");
    case Failure::refused:
        return QStringLiteral("提供を拒否");
    case Failure::timedOut:
        return QStringLiteral("応答なし");
    case Failure::tooLarge:
        return QStringLiteral("サイズ上限超過");
    case Failure::unavailable:
        return QStringLiteral("読み取り不可");
    }
    return QString();
}

void logNotKept(const QString& target, Failure failure)
{
    appLog(QStringLiteral("⚠️ クリップボードの内容を保持できませんでした: %1（%2）")
               .arg(target, reasonText(failure)));
}

std::chrono::milliseconds left(Clock::time_point deadline)
{
    return std::max(
        std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

QByteArray withoutTrailingNuls(QByteArray bytes)
{
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
}

// One read of the snapshot: which target, under which format it is kept, within what size.
struct Wanted {
    QString target;
    QString format;
    qsizetype budget;
};

// The formats a user would miss, as this owner offers them natively: text, rich text, a list
// of files and one image (PNG when offered). Everything else (converted images in five more
// formats, toolkit-private formats) is left behind.
QList<Wanted> wantedTargets(const QStringList& offered, const ClipboardCopyCapture::Limits& limits)
{
    QList<Wanted> wanted;
    const auto text = std::find_if(
        kTextTargets.cbegin(), kTextTargets.cend(), [&](const QString& name) { return offered.contains(name); });
    if (text != kTextTargets.cend())
        wanted.append({ *text, kText, limits.maxTextBytes });
    for (const QString& name : { QStringLiteral("text/html"), QStringLiteral("text/uri-list") }) {
        if (offered.contains(name))
            wanted.append({ name, name, limits.maxTextBytes });
    }
    QString image = offered.contains(kPng) ? kPng : QString();
    if (image.isEmpty()) {
        const auto any = std::find_if(offered.cbegin(), offered.cend(),
            [](const QString& name) { return name.startsWith(QLatin1String("image/")); });
        if (any != offered.cend())
            image = *any;
    }
    if (!image.isEmpty())
        wanted.append({ image, image, limits.maxImageBytes });
    return wanted;
}

} // namespace

ClipboardCopyCapture::ClipboardCopyCapture(QClipboard* clipboard, ClipboardTargetReader* reader, QObject* parent)
    : ClipboardCopyCapture(clipboard, reader, Limits {}, parent)
{
}

ClipboardCopyCapture::ClipboardCopyCapture(
    QClipboard* clipboard, ClipboardTargetReader* reader, Limits limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
    , m_clipboard(clipboard)
    , m_ownReader(reader ? nullptr : ClipboardTargetReader::createForPlatform())
    , m_reader(reader ? reader : m_ownReader.get())
{
}

ClipboardCopyCapture::~ClipboardCopyCapture() = default;

QString ClipboardCopyCapture::makeMarker()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<ClipboardCopyCapture::Snapshot> ClipboardCopyCapture::snapshot()
{
    QPointer<ClipboardCopyCapture> self(this);
    ClipboardTargetReader* reader = m_reader;
    const Limits limits = m_limits;
    const std::chrono::milliseconds targetTimeout = limits.targetTimeout;
    const auto deadline = Clock::now() + limits.snapshotTimeout;
    // Every call is made before its co_await: GCC 12 can destroy temporaries of a co_await
    // expression twice.
    QCoro::Task<ClipboardTargetReader::Targets> listing = reader->targets(std::min(targetTimeout, left(deadline)));
    const ClipboardTargetReader::Targets targets = co_await std::move(listing);
    if (!self)
        co_return Snapshot {};
    if (!targets.names) {
        if (targets.failure == Failure::noOwner)
            co_return Snapshot { Kept::empty, nullptr };
        logNotKept(QStringLiteral("TARGETS"), targets.failure);
        co_return Snapshot {};
    }
    const QStringList& offered = *targets.names;
    if (offered.contains(kPasswordHint)) {
        QCoro::Task<ClipboardTargetReader::Data> reading
            = reader->read(kPasswordHint, 64, std::min(targetTimeout, left(deadline)));
        const ClipboardTargetReader::Data hint = co_await std::move(reading);
        if (!self)
            co_return Snapshot {};
        // A hint that cannot be read may still say "secret". The secret is never kept: the
        // clipboard is left empty instead, as a password manager clearing it would.
        if (!hint.bytes || withoutTrailingNuls(*hint.bytes) == "secret")
            co_return Snapshot { Kept::empty, nullptr };
    }
    auto mime = std::make_unique<QMimeData>();
    for (const Wanted& want : wantedTargets(offered, limits)) {
        if (left(deadline).count() == 0) {
            logNotKept(want.target, Failure::timedOut);
            continue;
        }
        QCoro::Task<ClipboardTargetReader::Data> reading
            = reader->read(want.target, want.budget, std::min(targetTimeout, left(deadline)));
        const ClipboardTargetReader::Data data = co_await std::move(reading);
        if (!self)
            co_return Snapshot {};
        if (!data.bytes) {
            logNotKept(want.target, data.failure);
        } else if (want.format == kText) {
            mime->setText(QString::fromUtf8(withoutTrailingNuls(*data.bytes)));
        } else {
            mime->setData(want.format, *data.bytes);
        }
    }
    if (mime->formats().isEmpty())
        co_return Snapshot { offered.isEmpty() ? Kept::empty : Kept::unknown, nullptr };
    co_return Snapshot { Kept::content, std::move(mime) };
}

bool ClipboardCopyCapture::holdsOnly(const QString& text) const
{
    const QMimeData* current = m_clipboard->mimeData(QClipboard::Clipboard);
    return current && current->hasText() && current->text() == text;
}

QCoro::Task<bool> ClipboardCopyCapture::holdsOurCopy()
{
    QPointer<ClipboardCopyCapture> self(this);
    QCoro::Task<ClipboardTargetReader::Data> reading
        = m_reader->read(kTextTargets.first(), m_limits.maxTextBytes, m_limits.targetTimeout);
    const ClipboardTargetReader::Data data = co_await std::move(reading);
    if (!self || !data.bytes)
        co_return false;
    co_return m_copiedTexts.contains(QString::fromUtf8(withoutTrailingNuls(*data.bytes)));
}

void ClipboardCopyCapture::reset()
{
    m_saved.reset();
    m_savedWasEmpty = false;
    m_holding = false;
    m_activeMarker.clear();
    m_chainMarkers.clear();
    m_copiedTexts.clear();
}

QCoro::Task<> ClipboardCopyCapture::keepPreviousContent(QString marker)
{
    if (!m_clipboard)
        co_return;
    QPointer<ClipboardCopyCapture> self(this);
    // An earlier request still holds the user's content: either its copy has not come yet
    // (the clipboard is still the user's) or the clipboard holds what that copy brought.
    const bool earlierHolds = !m_activeMarker.isEmpty() && m_holding;
    m_activeMarker = marker;
    m_chainMarkers.append(marker);
    if (m_snapshotting) {
        // The earlier request is reading the user's content right now: this one shares it.
        auto finished
            = qCoro(this, &ClipboardCopyCapture::snapshotFinished, m_limits.snapshotTimeout + m_limits.targetTimeout);
        co_await std::move(finished);
        co_return;
    }
    m_snapshotting = true;
    bool stillHeld = earlierHolds && m_copiedTexts.isEmpty();
    if (earlierHolds && !stillHeld) {
        QCoro::Task<bool> checking = holdsOurCopy();
        stillHeld = co_await std::move(checking);
        if (!self)
            co_return;
    }
    if (!stillHeld) {
        m_saved.reset();
        m_savedWasEmpty = false;
        m_copiedTexts.clear();
        m_chainMarkers = QStringList { marker };
        m_holding = true;
        QCoro::Task<Snapshot> reading = snapshot();
        Snapshot kept = co_await std::move(reading);
        if (!self)
            co_return;
        m_saved = std::move(kept.mime);
        m_savedWasEmpty = kept.kept == Kept::empty;
    }
    m_snapshotting = false;
    emit snapshotFinished();
}

void ClipboardCopyCapture::noteCopiedText(const QString& marker, const QString& text)
{
    // An older request's copy may land after a newer request took over: it is ours all the same.
    if (m_chainMarkers.contains(marker) && !m_copiedTexts.contains(text))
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
    if (!m_clipboard || marker != m_activeMarker || !m_holding)
        return false;
    auto saved = std::move(m_saved);
    const bool wasEmpty = m_savedWasEmpty;
    // Without a kept content there is nothing to compare, nor to put back.
    const bool ours = (saved || wasEmpty)
        && ((copiedText && holdsOnly(*copiedText))
            || std::any_of(
                m_copiedTexts.cbegin(), m_copiedTexts.cend(), [this](const QString& text) { return holdsOnly(text); }));
    reset();
    if (!saved && !wasEmpty)
        return false;
    // Emptiness is asked of the display server, not through QClipboard: that would ask the
    // owner for its formats and wait up to 5 s for one that is busy (for example still
    // converting the image the keeping gave up on).
    if (!ours && !(saved && !m_reader->hasOwner()))
        return false;
    if (saved)
        m_clipboard->setMimeData(saved.release(), QClipboard::Clipboard);
    else
        m_clipboard->clear(QClipboard::Clipboard);
    return true;
}

// A window with a line edit whose text is partly selected, for the selection-capture tests.
//   selection_helper <text> [<selected part>] [<options>]
// <options> is a comma-separated list of:
//   primary       the selected part is also published as the PRIMARY selection
//   stamped-copy  Ctrl+C copies the selected part, but refuses (as xterm does) when the
//                 CLIPBOARD changed owner just before the keystroke
//   report-keys   prints "key" for every letter key press that reaches the window
//   clipboard-image  owns the CLIPBOARD with a short text and a 4000x4000 image, which Qt
//                 converts to each image format when asked (slow, as real applications are)
//   clipboard-png the same, with the image already encoded as PNG (sent at once, in pieces)
// Prints "ready" once the window is shown and active, "copied" or "refused" for each
// stamped copy.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class KeyWatch final : public QObject {
public:
    KeyWatch(QLineEdit* edit, QString selected, bool stampedCopy, bool reportKeys)
        : m_edit(edit)
        , m_selected(std::move(selected))
        , m_stampedCopy(stampedCopy)
        , m_reportKeys(reportKeys)
    {
        QObject::connect(QApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard && !m_copying)
                m_sinceClaim.start();
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const bool letter = key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z;
        if (event->type() == QEvent::KeyPress && m_reportKeys && letter)
            say("key");
        if (m_stampedCopy && key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            if (m_sinceClaim.isValid() && m_sinceClaim.elapsed() < 2000) {
                say("refused");
            } else {
                m_copying = true;
                QApplication::clipboard()->setText(m_selected, QClipboard::Clipboard);
                m_copying = false;
                say("copied");
            }
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* m_edit;
    QString m_selected;
    bool m_stampedCopy;
    bool m_reportKeys;
    bool m_copying = false;
    QElapsedTimer m_sinceClaim;
};

// Large, and not trivially compressible: a few megabytes as PNG.
QImage largeImage()
{
    QImage image(4000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + y) & 0xff, (x ^ y) & 0xff, ((x * y) >> 5) & 0xff);
    }
    return image;
}

void ownClipboardWithImage(bool encoded)
{
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("text beside the image"));
    const QImage image = largeImage();
    if (encoded) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        mime->setData(QStringLiteral("image/png"), png);
    } else {
        mime->setImageData(image);
    }
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const QString text = args.value(1, QStringLiteral("Hello selection world"));
    const QString selected = args.value(2);
    const QStringList options = args.value(3).split(QLatin1Char(','), Qt::SkipEmptyParts);

    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("Quibly selection helper"));
    edit.setText(text);
    edit.resize(400, 40);
    edit.show();
    edit.raise();
    edit.activateWindow();
    edit.setFocus();
    const qsizetype start = selected.isEmpty() ? -1 : text.indexOf(selected);
    if (start >= 0)
        edit.setSelection(static_cast<int>(start), static_cast<int>(selected.size()));
    else
        edit.deselect();
    if (options.contains(QStringLiteral("clipboard-image")) || options.contains(QStringLiteral("clipboard-png")))
        ownClipboardWithImage(options.contains(QStringLiteral("clipboard-png")));
    if (options.contains(QStringLiteral("primary")))
        QApplication::clipboard()->setText(selected, QClipboard::Selection);

    KeyWatch watch(&edit, selected, options.contains(QStringLiteral("stamped-copy")),
        options.contains(QStringLiteral("report-keys")));
    edit.installEventFilter(&watch);

    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&edit, poll] {
        if (edit.isActiveWindow() && edit.hasFocus()) {
            say("ready");
            poll->stop();
        }
    });
    poll->start(20);
    return QApplication::exec();
}

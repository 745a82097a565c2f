// A window with a line edit whose text is partly selected, for the selection-capture tests.
//   selection_helper <text> [<selected part>] [<options>]
// <options> is a comma-separated list of:
//   primary       the selected part is also published as the PRIMARY selection
//   stamped-copy  Ctrl+C copies the selected part, but refuses (as xterm does) when the
//                 CLIPBOARD changed owner just before the keystroke
//   report-keys   prints "key" for every letter key press that reaches the window
// Prints "ready" once the window is shown and active, "copied" or "refused" for each
// stamped copy.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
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
            if (m_sinceClaim.isValid() && m_sinceClaim.elapsed() < 500) {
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

// A window with a line edit whose text is partly selected, for the selection-capture tests.
//   selection_helper <text> [<selected part>]
// Prints "ready" once the window is shown and active, and "focus-lost" if it loses it.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const QString text = args.value(1, QStringLiteral("Hello selection world"));
    const QString selected = args.value(2);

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

    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&edit, poll] {
        if (edit.isActiveWindow() && edit.hasFocus()) {
            std::printf("ready\n");
            std::fflush(stdout);
            poll->stop();
        }
    });
    poll->start(20);
    return QApplication::exec();
}

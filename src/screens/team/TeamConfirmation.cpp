#include "screens/team/TeamConfirmation.h"

#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QMessageBox>
#include <QPushButton>

namespace TeamConfirmation {

namespace {

QMessageBox* makeBox(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& message)
{
    // The title is also the box's own text: a window title is easy to miss.
    auto* box = new QMessageBox(icon, title, title, QMessageBox::NoButton, parent);
    box->setInformativeText(message);
    // WORKAROUND: QMessageBox wraps a short informative text into a narrow column; Qt's own
    // object names for its two labels let a minimum width through.
    box->setStyleSheet(
        QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 300px; }"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

} // namespace

QMessageBox* ask(QWidget* owner, const QString& title, const QString& message, const QString& confirmText,
    std::function<void()> confirmed)
{
    QMessageBox* box = makeBox(QMessageBox::Warning, owner->window(), title, message);
    QPushButton* cancel = box->addButton(trKey("キャンセル"), QMessageBox::RejectRole);
    QPushButton* destroy = box->addButton(confirmText, QMessageBox::DestructiveRole);
    // Qt draws no button as destructive; red text says it where the style keeps its own frame.
    destroy->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(UiStyle::red().name()));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(
        box, &QMessageBox::buttonClicked, owner, [destroy, confirmed = std::move(confirmed)](QAbstractButton* button) {
            if (button == destroy)
                confirmed();
        });
    box->open();
    return box;
}

QMessageBox* inform(QWidget* window, const QString& title, const QString& message)
{
    QMessageBox* box = makeBox(QMessageBox::Information, window, title, message);
    QPushButton* ok = box->addButton(trKey("OK"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->open();
    return box;
}

} // namespace TeamConfirmation

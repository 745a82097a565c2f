#include "screens/settings/general/NameTextField.h"

#include <QKeyEvent>

NameTextField::NameTextField(const QString& placeholder, QWidget* parent)
    : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
}

void NameTextField::setBoundText(const QString& text)
{
    if (this->text() != text)
        setText(text);
}

void NameTextField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Handled here so that neither the field's own returnPressed/editingFinished nor a
        // default button of the window sees the key.
        event->accept();
        emit submitted();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

#pragma once

#include <QLineEdit>

// A one-line field for adding a name. Every edit is reported at once (textEdited); Return and
// Enter report submitted() and leave the field focused, so the next name can be typed right
// away. Tab, Escape and the arrows keep their usual meaning. The placeholder is fixed when the
// field is made.
class NameTextField final : public QLineEdit {
    Q_OBJECT

public:
    explicit NameTextField(const QString& placeholder, QWidget* parent = nullptr);

    // Brings the field in line with the bound text. Nothing is written when the two already
    // agree, so an update that follows the user's own keystroke keeps the cursor and selection.
    void setBoundText(const QString& text);

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

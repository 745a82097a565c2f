#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// The question asked before a destructive team operation: a window-modal message box whose
// default (and Escape) button is Cancel, so a stray Return changes nothing. It is opened, not
// executed: the caller goes on at once and `confirmed` runs when the destructive button is
// chosen, unless `owner` is gone by then. The box sits on the owner's window and deletes
// itself when it closes.
namespace TeamConfirmation {

QMessageBox* ask(QWidget* owner, const QString& title, const QString& message, const QString& confirmText,
    std::function<void()> confirmed);

// A notice with one OK button (the cancel role), opened the same way on `window`.
QMessageBox* inform(QWidget* window, const QString& title, const QString& message);

} // namespace TeamConfirmation

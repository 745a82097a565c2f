#pragma once

#include <QString>

#include <exception>

class BusyButton;
class QColor;
class QLabel;
class QPushButton;
class TeamGroupBox;
class QWidget;

// Looks shared by the team screens.
namespace TeamStyle {

// Registers the team screens' bundled symbols with the icon provider (idempotent).
void ensureIcons();

// The filled accent button and the outlined one; `small` is the small control size.
void makeProminent(QPushButton* button, bool small = false);
void makeBordered(QPushButton* button, bool small = false, bool destructive = false);

// One row of a destructive action: its symbol, its title (styled by the caller) and the
// outlined button that starts it, added to the box. Returns the button.
BusyButton* addActionRow(TeamGroupBox* box, const QString& symbol, const QColor& symbolColor, QLabel* title,
    const QString& buttonText, const QColor& buttonColor);

// A caption in red for a failure, hidden while its text is empty.
QLabel* errorLabel(QWidget* parent);
void setError(QLabel* label, const QString& text);

// What the screen says about a thrown failure, in the interface language (ServiceErrorText).
QString describe(const std::exception_ptr& error);

} // namespace TeamStyle

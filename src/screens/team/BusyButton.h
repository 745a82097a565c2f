#pragma once

#include <QPushButton>

class Spinner;

// A push button whose label gives way to a small spinning indicator while its operation runs.
// The button keeps its width meanwhile, so the row around it does not jump.
class BusyButton final : public QPushButton {
    Q_OBJECT

public:
    BusyButton(const QString& text, const QColor& spinnerColor, QWidget* parent = nullptr);

    // The text shown while not busy.
    QString label() const { return m_label; }

    void setBusy(bool busy);

private:
    QString m_label;
    Spinner* m_spinner;
    bool m_busy = false;
};

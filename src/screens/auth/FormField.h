#pragma once

#include <QWidget>

class QLabel;

// A caption above a field, as the login form shows its rows.
class FormField final : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `content`.
    FormField(const QString& label, QWidget* content, QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    QWidget* content() const { return m_content; }

private:
    QLabel* m_label;
    QWidget* m_content;
};

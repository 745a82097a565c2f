#pragma once

#include <QWidget>

class GeneralSettingsModel;
class NameTextField;
class QPushButton;
class QVBoxLayout;
class SectionBox;

// The "your names" section of the general tab: one row per name with a remove button, then
// the add row. The typed name is the only state the section owns.
class ReplySettingsNames final : public QWidget {
    Q_OBJECT

public:
    explicit ReplySettingsNames(GeneralSettingsModel& model, QWidget* parent = nullptr);

    SectionBox* section() const { return m_section; }
    NameTextField* nameField() const { return m_nameField; }
    QPushButton* addButton() const { return m_addButton; }
    const QString& newName() const { return m_newName; }
    // The remove button of the row at `index`, in list order.
    QPushButton* removeButton(int index) const;

    // Adds the typed name (trimmed) unless it is empty or listed; then the field empties.
    void addName();
    // Removes every entry equal to `name`.
    void removeName(const QString& name);

private:
    void setNewName(const QString& text);
    void showNames();
    void retranslate();

    GeneralSettingsModel& m_model;
    SectionBox* m_section;
    QWidget* m_rowsHost;
    QVBoxLayout* m_rowsLayout;
    NameTextField* m_nameField;
    QPushButton* m_addButton;
    QString m_newName;
};

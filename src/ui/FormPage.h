#pragma once

#include <QScrollArea>

class QVBoxLayout;
class SectionBox;

// A grouped settings form in a vertical scroll view: sections stacked top to bottom with
// the default padding around them. The settings tabs are built from it.
class FormPage final : public QScrollArea {
    Q_OBJECT

public:
    explicit FormPage(QWidget* parent = nullptr);

    // Appends a new section with the given header and footer (empty texts: none).
    SectionBox* addSection(const QString& header = {}, const QString& footer = {});
    // Appends an existing section or any other widget.
    void addWidget(QWidget* widget);

    QWidget* content() const { return m_content; }

private:
    QWidget* m_content;
    QVBoxLayout* m_layout;
};

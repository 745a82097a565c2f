#pragma once

#include <QList>
#include <QPair>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// One section of a grouped settings form: an optional header above a rounded box of rows
// (separated by thin lines) and an optional footer in the caption font below it.
class SectionBox final : public QWidget {
    Q_OBJECT

public:
    explicit SectionBox(QWidget* parent = nullptr);

    // An empty text hides the header or the footer.
    void setHeader(const QString& text);
    void setFooter(const QString& text);
    QLabel* headerLabel() const { return m_header; }
    QLabel* footerLabel() const { return m_footer; }
    // The header row: the header label, then whatever is added here (e.g. a help button),
    // then a stretch.
    void addHeaderWidget(QWidget* widget, int spacingBefore = 4);

    // Appends a row to the box. A line separates each shown row from the shown row above it:
    // a hidden row takes its line with it.
    void addRow(QWidget* row);
    // Appends a row made of a layout (wrapped in a plain widget, which is returned).
    QWidget* addRow(QLayout* layout);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateSeparators();

    QWidget* m_headerRow;
    QHBoxLayout* m_headerLayout;
    QLabel* m_header;
    QWidget* m_box;
    QVBoxLayout* m_rows;
    QLabel* m_footer;
    int m_rowCount = 0;
    // Each row with the line above it (none above the first).
    QList<QPair<QWidget*, QWidget*>> m_rowLines;
};

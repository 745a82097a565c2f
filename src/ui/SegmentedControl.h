#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;

// A row of mutually exclusive segments (a segmented picker). Only a user's click on a segment
// other than the current one reports a pick; setting the current index from the model (for
// example when settings arrive from the cloud) reports nothing, so it is never taken for an edit.
class SegmentedControl final : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    // Appends a segment and returns its index. The first segment added becomes current.
    int addSegment(const QString& text);
    void setSegmentText(int index, const QString& text);
    QString segmentText(int index) const;
    int count() const;

    int currentIndex() const { return m_current; }
    // Shows `index` as chosen without emitting segmentPicked. Out-of-range indexes are ignored.
    void setCurrentIndex(int index);

    // The clickable button of a segment (for tests and accessibility names).
    QAbstractButton* segmentButton(int index) const;

signals:
    // The user clicked segment `index`, which was not the current one; it is current now.
    void segmentPicked(int index);

private:
    void onClicked(int index);
    void updateChecks();

    QHBoxLayout* m_layout;
    QButtonGroup* m_group;
    int m_current = -1;
};

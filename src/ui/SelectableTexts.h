#pragma once

#include <QObject>

class QWidget;

// Makes every text label under a widget selectable with the mouse (and so copyable), also the
// labels of rows built later, such as a list that is filled when its data arrives. Links keep
// working as before.
class SelectableTexts final : public QObject {
    Q_OBJECT

public:
    // Lives as long as `root`.
    static void enable(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SelectableTexts(QWidget* root);
    void watch(QWidget* widget);
};

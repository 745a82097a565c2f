#pragma once

#include "screens/main/MainContentView.h"

#include <QWidget>

// The main window: 500 x 650 by default, holding the login screen or the settings screens.
// Closing it only hides it; Quibly keeps running.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 500;
    static constexpr int defaultHeight = 650;

    explicit MainWindow(MainContentView::Dependencies dependencies, QWidget* parent = nullptr);

    MainContentView* content() const { return m_content; }

private:
    MainContentView* m_content;
};

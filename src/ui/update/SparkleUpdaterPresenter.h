#pragma once

#include "app/update/AppcastCheckResult.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

class SparkleUpdater;

// Tells the user what an update check found: every result of a check the user asked for, and a
// newer release found by an automatic check (the others stay quiet). The "open download page"
// button hands the feed's https address to the desktop's browser.
// On Linux: the message boxes of our own update-feed check, no Sparkle framework (README, Glossary).
class SparkleUpdaterPresenter final : public QObject {
    Q_OBJECT

public:
    explicit SparkleUpdaterPresenter(SparkleUpdater& updater, QObject* parent = nullptr);

    // Shows `result` in a window-modal message box (open(), never exec()), replacing one still open.
    void present(const AppcastCheckResult& result);

    // The box on screen, or null.
    QMessageBox* messageBox() const { return m_box; }

private:
    QPointer<QMessageBox> m_box;
};

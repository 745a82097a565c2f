#pragma once

#include "screens/settings/shortcuts/ShortcutDemoModel.h"

#include <QWidget>

class QTimer;

// The self-running picture of a reply being made: a mock chat window, the three steps, the
// key cap tapped twice and the "copied" badge. It ticks only while shown: the timer starts
// when the view is shown and stops when it is hidden, and each showing starts from time 0.
class ShortcutDemoView final : public QWidget {
    Q_OBJECT

public:
    // `triggerKey` is the key's name as shown to the user ("Control", "Alt", ...).
    explicit ShortcutDemoView(const QString& triggerKey, QWidget* parent = nullptr);

    // Changes the texts only; a running loop goes on.
    void setTriggerKey(const QString& triggerKey);
    QString triggerKey() const { return m_triggerKey; }

    const ShortcutDemoModel& model() const { return m_model; }
    bool isTimerActive() const;

    void startDemoAnimation();
    void stopDemoAnimation();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static QString replyText();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onTick();

    QString m_triggerKey;
    ShortcutDemoModel m_model;
    QTimer* m_timer;
};

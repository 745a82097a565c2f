#pragma once

#include <QColor>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;
class QWidget;
class ShortcutDemoModel;

// Draws one frame of the shortcut demo from the model's state: the mock chat window on the
// left, the steps, key cap, tap dots and copied badge on the right.
class ShortcutDemoPainter final {
public:
    ShortcutDemoPainter(
        QPainter& painter, const QWidget& widget, const ShortcutDemoModel& model, const QString& triggerKey);

    void paint();

    static QSize preferredSize();
    static QString replyText();

private:
    void paintChatWindow(const QRectF& window);
    qreal paintIncoming(const QRectF& area);
    void paintReply(const QRectF& area);
    void paintStepPanel(const QRectF& panel);
    void paintStep(const QPointF& origin, int number, const QString& label, bool active);
    void paintKeyCap(const QRectF& cap);
    void paintCopiedBadge(const QPointF& centre);
    void paintSymbol(const QString& name, const QRectF& box, int size, const QColor& color);

    QPainter& m_p;
    const QWidget& m_widget;
    const ShortcutDemoModel& m_model;
    QString m_triggerKey;
};

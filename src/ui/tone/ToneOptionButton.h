/*
 * Declares a clickable row whose key, label and icon stay as given at construction; the hover flag
 * is the state that changes. Pointer events feed setHovered, which announces a change through the
 * signal that also serves the property.
 */
#pragma once

#include <QAbstractButton>

#include <functional>

// One row of the tone panel: key badge, icon, label. Tinted while the pointer is over it.
class ToneOptionButton final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool isHovered READ isHovered NOTIFY hoveredChanged)

public:
    ToneOptionButton(const QString& key, const QString& label, const QString& icon, std::function<void()> action,
        QWidget* parent = nullptr);

    QString key() const { return m_key; }
    QString label() const { return m_label; }
    QString icon() const { return m_icon; }
    bool isHovered() const { return m_isHovered; }

signals:
    void hoveredChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    QString m_key;
    QString m_label;
    QString m_icon;
    // May be empty: a click then still emits clicked but runs nothing more.
    std::function<void()> m_action;
    bool m_isHovered = false;
};

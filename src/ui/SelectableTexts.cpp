#include "ui/SelectableTexts.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace {

// A label that is part of a button stays out of it: selecting would take the button's clicks.
bool insideButton(const QWidget* widget)
{
    for (const QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
        if (qobject_cast<const QAbstractButton*>(above))
            return true;
    }
    return false;
}

void makeSelectable(QObject* object)
{
    auto* label = qobject_cast<QLabel*>(object);
    if (label && !insideButton(label))
        label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByMouse);
}

} // namespace

SelectableTexts::SelectableTexts(QWidget* root)
{
    // Not a child of the root: the root's children are its own content.
    connect(root, &QObject::destroyed, this, [this] { delete this; });
    watch(root);
}

void SelectableTexts::enable(QWidget* root)
{
    new SelectableTexts(root);
}

void SelectableTexts::watch(QWidget* widget)
{
    widget->installEventFilter(this);
    makeSelectable(widget);
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        watch(child);
}

bool SelectableTexts::eventFilter(QObject* watched, QEvent* event)
{
    // A child arrives before it is fully made: its own polish, just before it is first shown,
    // is where a label is known to be one.
    if (event->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    } else if (event->type() == QEvent::Polish) {
        // Also what the widget brought along when it was put here whole.
        makeSelectable(watched);
        for (QWidget* inner : static_cast<QWidget*>(watched)->findChildren<QWidget*>()) {
            inner->installEventFilter(this);
            makeSelectable(inner);
        }
    }
    return QObject::eventFilter(watched, event);
}

#include "screens/auth/FormField.h"

#include "ui/UiStyle.h"

#include <QLabel>
#include <QVBoxLayout>

FormField::FormField(const QString& label, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_content(content)
{
    // A row never takes more height than its caption and field need.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    UiStyle::setFont(m_label, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_label, UiStyle::secondary(this));
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_label, 0, Qt::AlignLeft);
    content->setParent(this);
    // The caption is a separate label: a screen reader reading the field alone needs its name.
    if (content->accessibleName().isEmpty())
        content->setAccessibleName(label);
    layout->addWidget(content);
}

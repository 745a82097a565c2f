/*
 * Shows the model's name list as rows with remove buttons, above a field and button for adding a
 * name. Typing goes through setNewName, which holds the pending name and switches the add button.
 * addName and removeName compute a new list with GeneralNameList, store it in the model and save;
 * they do not touch the rows themselves. The rows are rebuilt from scratch by showNames when the
 * model signals userNamesChanged, so changes made elsewhere appear the same way.
 */
#include "screens/settings/general/ReplySettingsNames.h"

#include "screens/settings/general/GeneralNameList.h"
#include "screens/settings/general/GeneralSettingsModel.h"
#include "screens/settings/general/NameTextField.h"
#include "ui/IconProvider.h"
#include "ui/SectionBox.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QWidget* nameRow(const QString& name, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(name, row);
    // Names are user input: without this, a name such as "<b>A</b>" would be rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label, 1);
    auto* remove = new QPushButton(row);
    // removeButton finds the button by this name, so the two strings must stay the same.
    remove->setObjectName(QStringLiteral("removeName"));
    remove->setFlat(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setIcon(QIcon(IconProvider::pixmap(
        QStringLiteral("xmark.circle.fill"), 16, UiStyle::secondary(row), row->devicePixelRatioF())));
    remove->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    layout->addWidget(remove);
    return row;
}

} // namespace

ReplySettingsNames::ReplySettingsNames(GeneralSettingsModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_section(new SectionBox(this))
    , m_rowsHost(new QWidget(this))
    , m_rowsLayout(new QVBoxLayout(m_rowsHost))
    // The placeholder follows the language the field was made in.
    , m_nameField(new NameTextField(trKey("名前を入力"), this))
    , m_addButton(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_section);

    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    m_section->addRow(m_rowsHost);

    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, 0, 0, 0);
    m_nameField->setFixedHeight(24);
    addRow->addWidget(m_nameField, 1);
    m_addButton->setDefault(true);
    addRow->addWidget(m_addButton);
    m_section->addRow(addRow);

    // textEdited fires for the user's edits but not for setText, so the setBoundText call in
    // setNewName does not loop back here.
    connect(m_nameField, &QLineEdit::textEdited, this, &ReplySettingsNames::setNewName);
    connect(m_nameField, &NameTextField::submitted, this, &ReplySettingsNames::addName);
    connect(m_addButton, &QPushButton::clicked, this, &ReplySettingsNames::addName);
    connect(&m_model, &GeneralSettingsModel::userNamesChanged, this, &ReplySettingsNames::showNames);

    bindToLanguage(this, [this] { retranslate(); });
    // Starts with an empty pending name, which also disables the add button.
    setNewName(QString());
    showNames();
}

QPushButton* ReplySettingsNames::removeButton(int index) const
{
    // An index past the end gives a null item from itemAt, so both ends of the range return null.
    const QLayoutItem* item = index >= 0 ? m_rowsLayout->itemAt(index) : nullptr;
    return item && item->widget() ? item->widget()->findChild<QPushButton*>(QStringLiteral("removeName")) : nullptr;
}

void ReplySettingsNames::addName()
{
    const std::optional<QStringList> names = GeneralNameList::adding(m_model.userNames(), m_newName);
    // A refused name stays in the field, where it can be corrected.
    if (!names)
        return;
    m_model.setUserNames(*names);
    m_model.saveAndSync();
    setNewName(QString());
    // After a click on the add button the focus would be off the field; this lets the next name be
    // typed at once.
    m_nameField->setFocus(Qt::OtherFocusReason);
}

void ReplySettingsNames::removeName(const QString& name)
{
    m_model.setUserNames(GeneralNameList::removing(m_model.userNames(), name));
    m_model.saveAndSync();
}

void ReplySettingsNames::setNewName(const QString& text)
{
    m_newName = text;
    m_nameField->setBoundText(text);
    // Only an exactly empty field disables it: spaces alone may be "added" (and are refused).
    m_addButton->setEnabled(!text.isEmpty());
}

void ReplySettingsNames::showNames()
{
    // Later, not now: the row whose button was clicked is still delivering that click.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        // Deletion waits for the event loop, so the old row is hidden now; otherwise it could
        // still be drawn among the new ones.
        item->widget()->hide();
        item->widget()->deleteLater();
        // takeAt hands over the layout item, and deleting that does not delete the widget it held.
        delete item;
    }
    const QStringList names = m_model.userNames();
    for (const QString& name : names) {
        QWidget* row = nameRow(name, m_rowsHost);
        // The name is captured by copy because the list ends with this function. Removing by name
        // rather than by index means equal entries go together: with A, B, A, either A button
        // leaves only B.
        connect(row->findChild<QPushButton*>(), &QPushButton::clicked, this, [this, name] { removeName(name); });
        m_rowsLayout->addWidget(row);
    }
    // An empty host is hidden so that it takes no space above the add row.
    m_rowsHost->setVisible(!names.isEmpty());
}

void ReplySettingsNames::retranslate()
{
    const QString title = trKey("あなたの名前");
    m_section->setHeader(title);
    // A placeholder is gone once typing starts: the field is named after its section.
    m_nameField->setAccessibleName(title);
    m_section->setFooter(
        trKey("チャット相手とあなたを区別するために使用します。AIが「〇〇さん」のように呼びかける際に参照されます。"));
    m_addButton->setText(trKey("追加"));
}

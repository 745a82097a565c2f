/*
 * Collects a message type and a text, hands them to the feedback service and shows the service's
 * state. That state reaches the widgets through refresh(); the service's three signals, edits to
 * the text and a language change lead to it, so it reads everything afresh rather than tracking
 * what changed. submitFeedback() starts a send and clears the editor on success, while progress,
 * error and success come back through the signals. build() must finish before refresh() runs,
 * since refresh() uses widgets from several sections.
 */
#include "screens/settings/FeedbackSettingsView.h"

#include "services/FeedbackService.h"
#include "ui/FormPage.h"
#include "ui/IconProvider.h"
#include "ui/SectionBox.h"
#include "ui/SegmentedControl.h"
#include "ui/Spinner.h"
#include "ui/TextRules.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"
#include "ui/WidgetTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Maps a segment index to its type: 0 is feedback, 1 is inquiry. The segments are added by looping
// over this array and a picked index is looked up in it, so a reorder here changes both together.
constexpr FeedbackType pickerOrder[] = { FeedbackType::feedback, FeedbackType::inquiry };

QString typeFooter(FeedbackType type)
{
    return type == FeedbackType::feedback ? QStringLiteral("ご意見・ご要望をお聞かせください")
                                          : QStringLiteral("ご質問・不具合報告などはこちら");
}

QLabel* selectableLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

const char* editorStyle()
{
    return "QPlainTextEdit { background: palette(base); border: 1px solid rgba(128, 128, 128, 77);"
           " border-radius: 8px; padding: 4px; }";
}

// The QLabel rule is what colours the caption, as the button's text is a child label and not its
// own. Qt reads a whole-number alpha as 0 to 255, so 90 gives about 35% opacity while disabled.
const char* prominentButtonStyle()
{
    return "QPushButton { background: #007AFF; border: none; border-radius: 6px; }"
           "QPushButton:pressed { background: #0062CC; }"
           "QPushButton:disabled { background: rgba(0, 122, 255, 90); }"
           "QPushButton QLabel { color: white; background: transparent; }";
}

} // namespace

FeedbackSettingsView::FeedbackSettingsView(QWidget* parent)
    : FeedbackSettingsView(FeedbackService::shared(), parent)
{
}

FeedbackSettingsView::FeedbackSettingsView(FeedbackService& service, QWidget* parent)
    : QWidget(parent)
    , m_service(service)
{
    build();
    connect(&m_service, &FeedbackService::isSubmittingChanged, this, &FeedbackSettingsView::refresh);
    connect(&m_service, &FeedbackService::errorMessageChanged, this, &FeedbackSettingsView::refresh);
    connect(&m_service, &FeedbackService::submitSuccessChanged, this, &FeedbackSettingsView::refresh);
    // refresh() looks up the button caption and the counter format again, so the texts it writes
    // follow a language change too.
    bindToLanguage(this, [this] { refresh(); });
}

QString FeedbackSettingsView::content() const
{
    return m_editor->toPlainText();
}

QLabel* FeedbackSettingsView::typeFooterLabel() const
{
    return m_typeSection->footerLabel();
}

void FeedbackSettingsView::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new FormPage(this);
    // The success section comes and goes and so changes the page height; a permanent scroll bar
    // keeps the content width the same meanwhile.
    page->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(page);

    m_typeSection = buildTypeSection();
    page->addWidget(m_typeSection);
    page->addWidget(buildContentSection());
    m_successSection = buildSuccessSection();
    page->addWidget(m_successSection);
    page->addWidget(buildSendSection());
}

SectionBox* FeedbackSettingsView::buildTypeSection()
{
    auto* section = new SectionBox(this);
    bindToLanguage(section, [section] { section->setHeader(trKey("お問い合わせの種類")); });
    section->setFooter(typeFooter(m_selectedType));

    auto* row = new QHBoxLayout();
    row->addWidget(followKey(selectableLabel(QString(), section), "種類", &QLabel::setText));
    row->addStretch(1);
    m_typePicker = new SegmentedControl(section);
    for (const FeedbackType type : pickerOrder)
        m_typePicker->addSegment(
            type == FeedbackType::feedback ? QStringLiteral("フィードバック") : QStringLiteral("お問い合わせ"));
    m_typePicker->setMinimumWidth(240);
    row->addWidget(m_typePicker);
    section->addRow(row);

    connect(m_typePicker, &SegmentedControl::segmentPicked, this, [this, section](int index) {
        m_selectedType = pickerOrder[index];
        section->setFooter(typeFooter(m_selectedType));
    });
    return section;
}

SectionBox* FeedbackSettingsView::buildContentSection()
{
    auto* section = new SectionBox(this);
    bindToLanguage(section, [section] {
        section->setHeader(trKey("内容"));
        section->setFooter(trKey("できるだけ具体的にお書きください"));
    });

    m_editor = new QPlainTextEdit(section);
    m_editor->setFixedHeight(150);
    m_editor->setFont(UiStyle::font(UiStyle::TextStyle::body));
    m_editor->setStyleSheet(QString::fromLatin1(editorStyle()));
    m_editor->setTabChangesFocus(true);
    followKey(m_editor, "内容", &QWidget::setAccessibleName);
    // From here on a text change runs refresh(), but the labels, success section and send button
    // it uses do not exist yet. Editor text must not be set before build() is done.
    connect(m_editor, &QPlainTextEdit::textChanged, this, &FeedbackSettingsView::refresh);

    auto* status = new QHBoxLayout();
    m_error = selectableLabel(QString(), section);
    UiStyle::setFont(m_error, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_error, UiStyle::red());
    m_error->setWordWrap(true);
    m_counter = selectableLabel(QString(), section);
    UiStyle::setFont(m_counter, UiStyle::TextStyle::caption);
    status->addWidget(m_error, 1);
    // While the error label is hidden this stretch takes the free room, so the counter stays at
    // the right.
    status->addStretch(0);
    status->addWidget(m_counter, 0, Qt::AlignRight | Qt::AlignVCenter);

    auto* rows = new QVBoxLayout();
    rows->setSpacing(6);
    rows->addWidget(m_editor);
    rows->addLayout(status);
    section->addRow(rows);
    return section;
}

QWidget* FeedbackSettingsView::buildSuccessSection()
{
    auto* section = new SectionBox(this);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 8, 0, 8);
    auto* icon = new QLabel(section);
    icon->setPixmap(
        IconProvider::pixmap(QStringLiteral("checkmark.circle.fill"), 16, UiStyle::green(), devicePixelRatioF()));
    auto* text = followKey(
        selectableLabel(QString(), section), "送信しました。ご意見ありがとうございます！", &QLabel::setText);
    UiStyle::setFont(text, UiStyle::TextStyle::subheadline);
    row->addWidget(icon);
    row->addWidget(text, 1);
    auto* rowWidget = section->addRow(row);
    rowWidget->layout()->setContentsMargins(0, 8, 0, 8);
    return section;
}

SectionBox* FeedbackSettingsView::buildSendSection()
{
    auto* section = new SectionBox(this);
    bindToLanguage(
        section, [section] { section->setFooter(trKey("いただいたご意見はサービス改善の参考にさせていただきます")); });
    section->addRow(buildSendButton());
    return section;
}

QPushButton* FeedbackSettingsView::buildSendButton()
{
    m_sendButton = new QPushButton(this);
    m_sendButton->setStyleSheet(QString::fromLatin1(prominentButtonStyle()));
    // The button has no text of its own, so its size hint does not follow the labels laid out
    // inside it. A minimum of 30 leaves 22 for them after the 4 + 4 vertical margins.
    m_sendButton->setMinimumHeight(30);
    m_sendButton->setCursor(Qt::PointingHandCursor);
    auto* label = new QHBoxLayout(m_sendButton);
    label->setContentsMargins(8, 4, 8, 4);
    label->setSpacing(6);
    m_spinner = new Spinner(13, m_sendButton);
    m_spinner->setColor(Qt::white);
    m_sendIcon = new QLabel(m_sendButton);
    m_sendIcon->setPixmap(IconProvider::pixmap(QStringLiteral("paperplane.fill"), 14, Qt::white, devicePixelRatioF()));
    m_sendText = new QLabel(m_sendButton);
    m_sendText->setFont(UiStyle::font(UiStyle::TextStyle::body));
    // Mouse events over these children go to the button beneath them, so the whole surface reacts
    // as one.
    for (QWidget* part : std::initializer_list<QWidget*> { m_spinner, m_sendIcon, m_sendText })
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addStretch(1);
    label->addWidget(m_spinner);
    label->addWidget(m_sendIcon);
    label->addWidget(m_sendText);
    label->addStretch(1);
    connect(m_sendButton, &QPushButton::clicked, this, &FeedbackSettingsView::submitFeedback);
    return m_sendButton;
}

void FeedbackSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the tab comes into view, not when the window system re-exposes it.
    if (!event->spontaneous())
        clearStatus();
}

// Resets state held by the service, not by this view, so the result of an earlier send is gone
// when the tab comes back. The typed text and the chosen type stay.
void FeedbackSettingsView::clearStatus()
{
    m_service.setErrorMessage(std::nullopt);
    m_service.setSubmitSuccess(false);
}

void FeedbackSettingsView::submitFeedback()
{
    // The button's enabled rule is the only guard: a blank text or a running send disables it.
    if (TextRules::isBlank(content()) || m_service.isSubmitting())
        return;
    // The type and text are copied here, so changing either during the send has no effect on what
    // is sent. A false result leaves the editor as it is, so the user can try again without
    // retyping.
    WidgetTask::start(this, [this, type = m_selectedType, text = content()](WidgetTask task) -> QCoro::Task<> {
        const bool sent = co_await task.guard(m_service.submitFeedback(type, text));
        if (sent)
            m_editor->clear();
    });
}

void FeedbackSettingsView::refresh()
{
    const bool submitting = m_service.isSubmitting();
    const auto& error = m_service.errorMessage();
    m_error->setText(error.value_or(QString()));
    // Visibility follows the optional, not the text: nullopt hides the label, while an error
    // holding an empty string would still show it.
    m_error->setVisible(error.has_value());
    m_successSection->setVisible(m_service.submitSuccess());

    m_spinner->setVisible(submitting);
    m_sendIcon->setVisible(!submitting);
    m_sendText->setText(submitting ? trKey("送信中...") : trKey("送信する"));
    // Only blank text or a running send disables the button. Length does not: with a count of 1200
    // it stays enabled, and the text goes to the service uncut.
    m_sendButton->setEnabled(!submitting && !TextRules::isBlank(content()));
    refreshCounter();
}

void FeedbackSettingsView::refreshCounter()
{
    const int count = TextRules::graphemeCount(content());
    // The threshold itself still counts as normal: 800 keeps the secondary colour, 801 turns the
    // counter orange and reads "801 / 1000". The flag is stored so that counterIsWarning() can
    // report it without comparing colours.
    m_counterWarning = count > warningLength;
    m_counter->setText(trKey("%1 / %2").arg(count).arg(maxLength));
    UiStyle::setForeground(m_counter, m_counterWarning ? UiStyle::orange() : UiStyle::secondary(this));
}

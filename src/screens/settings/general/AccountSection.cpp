/*
 * Builds the help, account and legal sections of the general tab and passes their clicks on to the
 * settings model or to the functions held by the services. Headers and row texts are bound to the
 * interface language, while the e-mail label is refreshed by the model's accountChanged. Sign-out
 * is the one action put off to the event loop, because it can destroy the section that started it.
 */
#include "screens/settings/general/AccountSection.h"

#include "common/AppLog.h"
#include "common/QuiblyError.h"
#include "screens/settings/general/GeneralSettingsModel.h"
#include "screens/settings/general/GeneralTabServices.h"
#include "ui/IconProvider.h"
#include "ui/SectionBox.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

// Row decorations let the clicks through to the row's button.
QLabel* transparentForMouse(QLabel* label)
{
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* rowText(const QString& text, UiStyle::TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    UiStyle::setFont(label, style);
    // The label lies on top of the button and would be the widget under the pointer; with this
    // attribute, mouse events go to the button beneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A plain button whose whole row is the label: a blue symbol, the texts, and a trailing symbol.
// `title` and `subtitle` are catalogue keys (subtitle may be null): the row follows the language.
QPushButton* linkRow(
    const QString& symbol, const char* title, const char* subtitle, const QString& trailing, QWidget* parent)
{
    // The button's own text and icon stay unset; the child layout supplies everything the row
    // shows.
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(transparentForMouse(IconProvider::symbolLabel(symbol, 16, UiStyle::blue(), button, 24)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = rowText(QString(), UiStyle::TextStyle::body, button);
    texts->addWidget(titleLabel);
    QLabel* detail = nullptr;
    // Without a subtitle, detail stays null, and the language callback below checks for that.
    if (subtitle) {
        detail = rowText(QString(), UiStyle::TextStyle::caption, button);
        UiStyle::setForeground(detail, UiStyle::secondary(button));
        texts->addWidget(detail);
    }
    layout->addLayout(texts, 1);
    layout->addWidget(
        transparentForMouse(IconProvider::symbolLabel(trailing, 11, UiStyle::secondary(button), button, 14)));
    // The row's texts are labels inside the button: without a name it is read as an empty button.
    bindToLanguage(button, [button, titleLabel, detail, title, subtitle] {
        // The callback captures the key pointers, not copies of the text, so the keys must live as
        // long as the binding. String literals do.
        titleLabel->setText(trKey(title));
        button->setAccessibleName(titleLabel->text());
        if (detail) {
            detail->setText(trKey(subtitle));
            button->setAccessibleDescription(detail->text());
        }
    });
    // QPushButton works out its size hints from its own text and icon, which are empty here, and
    // ignores the layout inside it. Without this minimum the row could be squeezed below the
    // height of its labels.
    button->setMinimumHeight(layout->sizeHint().height());
    return button;
}

} // namespace

// Dereferences services.model, so the model must be set before the section is made. Only
// references to the services and the model are kept.
AccountSection::AccountSection(const GeneralTabServices& services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_model(*services.model)
    , m_helpSection(new SectionBox(this))
    , m_accountSection(new SectionBox(this))
    , m_legalSection(new SectionBox(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(m_helpSection);
    layout->addWidget(m_accountSection);
    layout->addWidget(m_legalSection);

    bindToLanguage(m_helpSection, [this] { m_helpSection->setHeader(trKey("ヘルプ")); });
    m_tutorialButton = linkRow(QStringLiteral("book.fill"), "チュートリアルを再表示", "使い方を再確認できます",
        QStringLiteral("chevron.right"), this);
    m_helpSection->addRow(m_tutorialButton);

    bindToLanguage(m_accountSection, [this] { m_accountSection->setHeader(trKey("アカウント")); });
    // buildAccountRow creates m_logoutButton and m_email, so it has to run before the connect on
    // the logout button and before showAccount below.
    m_accountSection->addRow(buildAccountRow());

    bindToLanguage(m_legalSection, [this] { m_legalSection->setHeader(trKey("法的情報")); });
    m_privacyButton = linkRow(
        QStringLiteral("doc.text"), "プライバシーポリシー", nullptr, QStringLiteral("arrow.up.right.square"), this);
    m_legalSection->addRow(m_privacyButton);

    connect(m_tutorialButton, &QPushButton::clicked, this, &AccountSection::showTutorial);
    connect(m_logoutButton, &QPushButton::clicked, this, &AccountSection::logout);
    connect(m_privacyButton, &QPushButton::clicked, this, &AccountSection::openPrivacyPolicy);
    connect(&m_model, &GeneralSettingsModel::accountChanged, this, &AccountSection::showAccount);
    // accountChanged reports only later changes, so the label is filled once here.
    showAccount();
}

QWidget* AccountSection::buildAccountRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(transparentForMouse(
        IconProvider::symbolLabel(QStringLiteral("person.circle.fill"), 22, UiStyle::secondary(row), row, 28)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_email = new QLabel(row);
    // Plain text makes Qt show the address literally instead of detecting and rendering markup in
    // it.
    m_email->setTextFormat(Qt::PlainText);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    UiStyle::setFont(m_email, UiStyle::TextStyle::body);
    texts->addWidget(m_email);
    // The same line whether or not somebody is signed in.
    auto* status = followKey(new QLabel(row), "ログイン中", &QLabel::setText);
    UiStyle::setFont(status, UiStyle::TextStyle::caption);
    UiStyle::setForeground(status, UiStyle::secondary(row));
    texts->addWidget(status);
    layout->addLayout(texts, 1);
    m_logoutButton = followKey(new QPushButton(row), "ログアウト", &QPushButton::setText);
    UiStyle::setForeground(m_logoutButton, UiStyle::red());
    layout->addWidget(m_logoutButton);
    return row;
}

void AccountSection::showAccount()
{
    // The optional is empty both when nobody is signed in and when the account has no address, so
    // both cases show the same placeholder.
    m_email->setText(m_model.currentUserEmail().value_or(QStringLiteral("未ログイン")));
}

void AccountSection::showTutorial()
{
    m_model.showOnboarding();
}

void AccountSection::logout()
{
    // Signing out replaces the settings by the login screen and may delete this section at
    // once. So the sign-out runs in the next turn of the event loop, outside the button's click
    // and owned by the application rather than by this widget.
    GeneralSettingsModel* model = &m_model;
    // The lambda captures the model and not this, so it can still run after the section is gone;
    // the model has to be alive by then. With the application as context object, deleting the
    // section does not cancel the call.
    QTimer::singleShot(0, QCoreApplication::instance(), [model] { signOutAndLog(*model); });
}

void AccountSection::signOutAndLog(GeneralSettingsModel& model)
{
    // This runs from a timer callback, and exceptions must not escape into Qt's event loop. Both
    // handlers log and return, so the success line is written only after signOut has returned
    // normally. QuiblyError has its own handler for its localized description; other standard
    // exceptions are logged with what().
    try {
        model.signOut();
    } catch (const QuiblyError& error) {
        appLog(QStringLiteral("❌ ログアウトエラー: ") + error.localizedDescription());
        return;
    } catch (const std::exception& error) {
        appLog(QStringLiteral("❌ ログアウトエラー: ") + QString::fromUtf8(error.what()));
        return;
    }
    appLog(QStringLiteral("✅ ログアウト完了"));
}

void AccountSection::openPrivacyPolicy()
{
    // Without a URL the click does nothing.
    if (const std::optional<QUrl> url = m_services.privacyPolicyUrl())
        m_services.open(*url);
}

/*
 * Builds the login screen once and then drives it from a single refresh(), which derives
 * visibility, texts and enabled states from the mode, the two fields and the account service.
 * Typing, a mode switch and the service's loading and error signals all lead there, so no handler
 * adjusts the buttons by itself. Submitting starts a coroutine on the service, and progress and
 * errors come back through the service's signals rather than through return values. The widgets
 * must exist before the first refresh(), which uses them without null checks.
 */
#include "screens/auth/AuthView.h"

#include "common/Formatters.h"
#include "screens/auth/FormField.h"
#include "services/AuthService.h"
#include "ui/IconProvider.h"
#include "ui/Spinner.h"
#include "ui/TextRules.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"
#include "ui/WidgetTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Full width of the screen, margins included; buildFields() subtracts the padding on both sides.
constexpr int viewWidth = 360;
constexpr int outerPadding = 32;
// Applies to new accounts only; signing in accepts any password that is not empty.
constexpr int minimumPasswordLength = 6;

// The disabled colour is the same colour at 40% of its opacity: an opaque one with alpha 255 comes
// out at 102. Both states must be spelled out, because a style sheet colour replaces the palette's
// own greying.
QString linkStyle(const QColor& color)
{
    QColor disabled = color;
    disabled.setAlphaF(color.alphaF() * 0.4f);
    const auto rgba = [](const QColor& c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    return QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }"
                          "QPushButton:disabled { color: %2; }")
        .arg(rgba(color), rgba(disabled));
}

// The last rule colours the child label that carries the button's text; the button's own text is
// empty, so a colour on QPushButton would not be enough.
const char* prominentStyle()
{
    return "QPushButton { background: #007AFF; border: none; border-radius: 7px; }"
           "QPushButton:pressed { background: #0062CC; }"
           "QPushButton:disabled { background: rgba(0, 122, 255, 90); }"
           "QPushButton QLabel { color: white; background: transparent; }";
}

// The caller may pass an empty text and let followKey() fill it in. `parent` must not be null when
// `blue` is false, as the secondary colour is asked of it.
QPushButton* linkButton(const QString& text, bool blue, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(linkStyle(blue ? UiStyle::blue() : UiStyle::secondary(parent)));
    return button;
}

} // namespace

AuthView::AuthView(QWidget* parent)
    : AuthView(AuthService::shared(), parent)
{
}

AuthView::AuthView(AuthService& service, QWidget* parent)
    : QWidget(parent)
    , m_auth(service)
{
    // The order matters: build() creates the widgets that refresh() touches, and the last call
    // brings them to their first state, since no signal has fired yet.
    build();
    connect(&m_auth, &AuthService::isLoadingChanged, this, &AuthView::refresh);
    connect(&m_auth, &AuthService::errorMessageChanged, this, &AuthView::refresh);
    refresh();
}

QString AuthView::email() const
{
    return m_emailField->text();
}

QString AuthView::password() const
{
    return m_passwordField->text();
}

// Decides whether the main button is enabled, and whether Return submits. In reset mode the
// password row is hidden, so the address alone counts.
bool AuthView::isFormValid() const
{
    if (m_mode == AuthMode::passwordReset)
        return isValidEmail(email());
    return isValidEmail(email()) && !password().isEmpty();
}

// Stricter than isFormValid(): with a valid address, "abc" is enough to try a sign-in, but
// creating an account needs six characters. They are counted as graphemes, not with
// QString::size(), which counts UTF-16 units and would take one emoji for two or more.
bool AuthView::canCreateAccount() const
{
    return isValidEmail(email()) && TextRules::graphemeCount(password()) >= minimumPasswordLength;
}

// Finds the box by the object name that showNotice() gives it, so the two strings must stay equal.
// The visibility test is needed because a closed box lives on until its deferred deletion has run.
QMessageBox* AuthView::alert() const
{
    auto* box = findChild<QMessageBox*>(QStringLiteral("authNotice"));
    return box && box->isVisible() ? box : nullptr;
}

void AuthView::build()
{
    auto* layout = new QVBoxLayout(this);
    // The screen is as tall as its content, which changes with the mode and the error box;
    // the window centres it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);
    layout->setSpacing(24);
    layout->addWidget(buildHeader());
    layout->addWidget(buildFields());

    m_errorBox = new QLabel(this);
    // The style sheet below selects by this name; changing one without the other loses the red
    // box.
    m_errorBox->setObjectName(QStringLiteral("authError"));
    m_errorBox->setFont(UiStyle::font(UiStyle::TextStyle::caption));
    m_errorBox->setAlignment(Qt::AlignCenter);
    m_errorBox->setWordWrap(true);
    m_errorBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorBox->setStyleSheet(QStringLiteral(
        "#authError { color: #FF3B30; background: rgba(255, 59, 48, 26); border-radius: 6px; padding: 8px; }"));
    layout->addWidget(m_errorBox);

    layout->addWidget(buildMainButton());
    layout->addWidget(buildLinks());
}

QWidget* AuthView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(8);

    auto* symbol = new QLabel(header);
    symbol->setPixmap(
        IconProvider::pixmap(QStringLiteral("message.badge.waveform"), 48, UiStyle::blue(), devicePixelRatioF()));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* title = new QLabel(trKey("Quibly"), header);
    title->setFont(UiStyle::font(UiStyle::TextStyle::title, QFont::Bold));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title, 0, Qt::AlignHCenter);

    m_modeTitle = new QLabel(header);
    m_modeTitle->setFont(UiStyle::font(UiStyle::TextStyle::subheadline));
    UiStyle::setForeground(m_modeTitle, UiStyle::secondary(this));
    m_modeTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_modeTitle, 0, Qt::AlignHCenter);
    return header;
}

QWidget* AuthView::buildFields()
{
    auto* fields = new QWidget(this);
    // 360 - 2 * 32 = 296, so the fields and the side margins together make up viewWidth.
    fields->setFixedWidth(viewWidth - 2 * outerPadding);
    auto* layout = new QVBoxLayout(fields);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // Created without a parent; the FormField it is handed to below takes ownership.
    m_emailField = new QLineEdit();
    followKey(m_emailField, "you@example.com", &QLineEdit::setPlaceholderText);
    m_emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    connect(m_emailField, &QLineEdit::textChanged, this, &AuthView::refresh);
    layout->addWidget(new FormField(QStringLiteral("メールアドレス"), m_emailField, fields));

    m_passwordField = new QLineEdit();
    m_passwordField->setEchoMode(QLineEdit::Password);
    followKey(m_passwordField, "6文字以上", &QLineEdit::setPlaceholderText);
    m_passwordField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    connect(m_passwordField, &QLineEdit::textChanged, this, &AuthView::refresh);
    connect(m_passwordField, &QLineEdit::returnPressed, this, &AuthView::submitFromReturn);
    // The row is kept as a member so that refresh() can hide caption and field together.
    m_passwordRow = new FormField(QStringLiteral("パスワード"), m_passwordField, fields);
    layout->addWidget(m_passwordRow);
    return fields;
}

// The button has no text of its own: a spinner and a label sit in a layout inside it, and
// refresh() shows one or the other. The stretches on both sides keep the visible one centred.
QWidget* AuthView::buildMainButton()
{
    m_mainButton = new QPushButton(this);
    m_mainButton->setStyleSheet(QString::fromLatin1(prominentStyle()));
    m_mainButton->setMinimumHeight(34);
    m_mainButton->setCursor(Qt::PointingHandCursor);
    m_mainButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* label = new QHBoxLayout(m_mainButton);
    label->setContentsMargins(8, 4, 8, 4);
    m_spinner = new Spinner(13, m_mainButton);
    m_spinner->setColor(Qt::white);
    m_mainLabel = new QLabel(m_mainButton);
    m_mainLabel->setFont(UiStyle::font(UiStyle::TextStyle::body, QFont::DemiBold));
    // The list type is written out because a Spinner* and a QLabel* give a plain braced list no
    // common type. The attribute lets clicks on the two parts reach the button beneath them.
    for (QWidget* part : std::initializer_list<QWidget*> { m_spinner, m_mainLabel })
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addStretch(1);
    label->addWidget(m_spinner);
    label->addWidget(m_mainLabel);
    label->addStretch(1);
    connect(m_mainButton, &QPushButton::clicked, this, &AuthView::submit);
    return m_mainButton;
}

// Creates the links of both modes at once; refresh() picks the visible ones, and a hidden link
// takes no room in the layout.
QWidget* AuthView::buildLinks()
{
    auto* links = new QWidget(this);
    auto* layout = new QVBoxLayout(links);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_createAccountButton = followKey(linkButton(QString(), true, links), "アカウントを作成", &QPushButton::setText);
    connect(m_createAccountButton, &QPushButton::clicked, this, &AuthView::createAccount);
    m_forgotButton
        = followKey(linkButton(QString(), false, links), "パスワードをお忘れですか？", &QPushButton::setText);
    m_forgotButton->setFont(UiStyle::font(UiStyle::TextStyle::caption));
    connect(m_forgotButton, &QPushButton::clicked, this, [this] { switchMode(AuthMode::passwordReset); });
    m_backButton = followKey(linkButton(QString(), true, links), "ログインに戻る", &QPushButton::setText);
    connect(m_backButton, &QPushButton::clicked, this, [this] { switchMode(AuthMode::login); });

    for (QPushButton* button : { m_createAccountButton, m_forgotButton, m_backButton })
        layout->addWidget(button, 0, Qt::AlignHCenter);
    return links;
}

// Return in the password field does not pass through the main button, so the condition that
// disables the button has to be repeated here. Without it, Return could send an incomplete form or
// start a second request during a running one.
void AuthView::submitFromReturn()
{
    if (!isFormValid() || m_auth.isLoading())
        return;
    submit();
}

void AuthView::submit()
{
    // The task follows the mode it started in, whatever the mode is when it ends.
    const AuthMode mode = m_mode;
    // The address, and the password further down, are copied into the tasks, so typing while a
    // request runs does not change what was submitted.
    const QString address = email();
    if (mode == AuthMode::passwordReset) {
        WidgetTask::start(this, [this, address](WidgetTask task) -> QCoro::Task<> {
            // A failure is dropped: the service has published its text for the error box.
            const bool sent = co_await task.succeeded(m_auth.resetPassword(address));
            // On failure the screen stays in reset mode with the address still in its field, ready
            // for another try.
            if (!sent)
                co_return;
            // The notice does not block, so the switch back to login happens behind it while it is
            // still open.
            showNotice(QStringLiteral("パスワードリセットメールを送信しました。\nメールをご確認ください。"));
            switchMode(AuthMode::login);
        });
        return;
    }
    // Success replaces this screen (the main window follows the signed-in flag); a failure
    // shows through the service's error text.
    WidgetTask::start(this, [this, address, secret = password()](WidgetTask task) -> QCoro::Task<> {
        co_await task.succeeded(m_auth.signIn(address, secret));
    });
}

// Checks nothing itself: it relies on refresh() keeping the button disabled unless
// canCreateAccount() holds and nothing is loading. A new caller would have to test both first.
void AuthView::createAccount()
{
    WidgetTask::start(this, [this, address = email(), secret = password()](WidgetTask task) -> QCoro::Task<> {
        co_await task.succeeded(m_auth.signUp(address, secret));
    });
}

// The mode is set first because clearing the password emits textChanged, which runs refresh() at
// once. An already empty field emits nothing, hence the explicit refresh() at the end. The address
// is kept, so it need not be typed again in the other mode.
void AuthView::switchMode(AuthMode mode)
{
    m_mode = mode;
    m_passwordField->clear();
    m_auth.clearErrorMessage();
    refresh();
}

// open() returns at once and blocks input to this window only. Nothing keeps the pointer, so the
// box deletes itself when closed.
void AuthView::showNotice(const QString& message)
{
    m_alertMessage = message;
    auto* box = new QMessageBox(QMessageBox::NoIcon, trKey("お知らせ"), m_alertMessage, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("authNotice"));
    box->addButton(trKey("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// Can be called at any time after build() and any number of times. It must not change the text of
// the input fields, whose textChanged signal leads back here.
void AuthView::refresh()
{
    const bool login = m_mode == AuthMode::login;
    const bool loading = m_auth.isLoading();

    m_modeTitle->setText(login ? QStringLiteral("ログイン") : QStringLiteral("パスワードリセット"));
    m_passwordRow->setVisible(login);

    const auto& error = m_auth.errorMessage();
    // The presence of a value decides, not its text: an empty message would still show the box.
    const bool showError = error.has_value();
    m_errorBox->setText(showError ? *error : QString());
    m_errorBox->setVisible(showError);

    m_spinner->setVisible(loading);
    m_mainLabel->setVisible(!loading);
    m_mainLabel->setText(login ? QStringLiteral("ログイン") : QStringLiteral("リセットメールを送信"));
    // The button's text is its child label, which screen readers do not read as its name.
    m_mainButton->setAccessibleName(m_mainLabel->text());
    // Loading also disables the button, so one request ends before a click can start the next.
    m_mainButton->setEnabled(isFormValid() && !loading);

    m_createAccountButton->setVisible(login);
    m_createAccountButton->setEnabled(canCreateAccount() && !loading);
    m_forgotButton->setVisible(login);
    m_backButton->setVisible(!login);
}

/*
 * Drives the login screen with clicks and key presses and checks it together with an AuthService
 * on an embedded backend. The view calls the service, the service reaches the backend through a
 * wrapper that can answer password-reset requests itself, and the result comes back as a mode, an
 * error text or a notice. Sign-in and sign-up faults, delays and call counts are handled on the
 * backend, while the wrapper holds the delay and the addresses of the resets it answers. A typical
 * test starts an operation, waits until the service stops loading and then looks at the view,
 * comparing texts in Japanese.
 */
#include "screens/auth/AuthView.h"
#include "app/telemetry/AppTelemetry.h"

#include "services/AuthService.h"
#include "support/TestUtils.h"
#include "support/screens/AuthScreenCloud.h"
#include "ui/Spinner.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using cloud::CloudCall;
using TestUtils::waitUntil;
using namespace std::chrono_literals;

namespace {

const QString kEmail = QStringLiteral("hana@example.com");

// The embedded backend sends no mail, so password-reset requests succeed here instead of
// reaching it; everything else goes to the backend.
class MailingAuthentication final : public cloud::Authentication {
public:
    // Keeps a reference only, so the wrapped backend must outlive this object.
    explicit MailingAuthentication(cloud::Authentication& inner)
        : m_inner(inner)
    {
    }

    std::optional<cloud::AuthUser> currentUser() const override { return m_inner.currentUser(); }
    cloud::ListenerRegistration addStateListener(StateListener listener) override
    {
        // The listener is registered with the backend itself, so sign-in changes reach the service
        // without passing through this class.
        return m_inner.addStateListener(std::move(listener));
    }
    QCoro::Task<cloud::AuthUser> createUser(QString email, QString password) override
    {
        return m_inner.createUser(std::move(email), std::move(password));
    }
    QCoro::Task<cloud::AuthUser> signIn(QString email, QString password) override
    {
        // Not a coroutine: it hands back the backend's own task, so delays, faults and call counts
        // set on the backend apply unchanged.
        return m_inner.signIn(std::move(email), std::move(password));
    }
    void signOut() override { m_inner.signOut(); }
    QCoro::Task<> sendPasswordReset(QString email) override
    {
        // With deliver off the request goes to the backend, which is how a test lets a fault
        // prepared there reach the service.
        if (!deliver)
            co_return co_await m_inner.sendPasswordReset(std::move(email));
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        // Recorded after the wait, so an address appears here when its request finishes and not
        // when it starts.
        sentTo.append(email);
    }

    bool deliver = true;
    // Zero skips the sleep, and the request then completes without suspending.
    std::chrono::milliseconds delay { 0 };
    QStringList sentTo;

private:
    cloud::Authentication& m_inner;
};
// Nine characters, above the six that the create-account button asks for, so the same password
// serves sign-in and sign-up.
const QString kPassword = QStringLiteral("secret-77");

// Each member is built from the ones above it: cloud, the mail wrapper, the services that use the
// wrapper, the AuthService and last the view. Destruction runs the other way, so the view goes
// before the service it refers to. Keep the declaration order.
class AuthViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.initialize();
        view = std::make_unique<AuthView>(service);
        // Child widgets report isVisible() as false until their window is shown, and many checks
        // rely on it.
        view->show();
    }

    // Replaces the text of both fields. Leaving out the password empties that field, it does not
    // keep the old text.
    void type(const QString& email, const QString& password = {})
    {
        view->emailField()->setText(email);
        view->passwordField()->setText(password);
    }

    void waitIdle()
    {
        // A failure here ends only this helper; the calling test is marked as failed but goes on.
        ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    }

    AuthScreenCloud cloud;
    MailingAuthentication mailing { cloud.auth() };
    // The service is built from the object behind this pointer, so the fixture holds the pointer
    // for as long as the service lives.
    std::shared_ptr<cloud::CloudServices> services = cloud.servicesWith(mailing);
    AuthService service { *services, std::make_shared<AppTelemetry>() };
    std::unique_ptr<AuthView> view;
};

struct EnablingCase {
    const char* name;
    AuthMode mode;
    QString email;
    QString password;
    bool mainEnabled;
    // Checked in login mode only, because the button is hidden in reset mode.
    bool createEnabled;
};

// The rules in the table: the e-mail needs an at sign and a full stop, anywhere. Signing in also
// needs one password character, creating an account six, and a reset needs the e-mail alone.
// Length counts what a reader sees as characters: five emoji are ten UTF-16 units in a QString and
// still too short, while six flags, 24 units, are enough.
TEST_F(AuthViewTest, ButtonsFollowTheEmailPasswordAndMode)
{
    const EnablingCase cases[] = {
        { "empty form", AuthMode::login, {}, {}, false, false },
        { "no password", AuthMode::login, QStringLiteral("a@b.c"), {}, false, false },
        { "one character", AuthMode::login, QStringLiteral("a@b.c"), QStringLiteral("x"), true, false },
        { "five characters", AuthMode::login, QStringLiteral("a@b.c"), QStringLiteral("12345"), true, false },
        { "six characters", AuthMode::login, QStringLiteral("a@b.c"), QStringLiteral("123456"), true, true },
        { "five emoji", AuthMode::login, QStringLiteral("a@b.c"), QStringLiteral("😀😀😀😀😀"), true, false },
        { "six emoji", AuthMode::login, QStringLiteral("a@b.c"), QStringLiteral("😀😀😀😀😀😀"), true, true },
        { "six flags are six characters", AuthMode::login, QStringLiteral("a@b.c"), QStringLiteral("🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵"),
            true, true },
        { "no at sign", AuthMode::login, QStringLiteral("ab.c"), QStringLiteral("123456"), false, false },
        { "no full stop", AuthMode::login, QStringLiteral("a@bc"), QStringLiteral("123456"), false, false },
        { "both anywhere, leading spaces", AuthMode::login, QStringLiteral("  .x@"), QStringLiteral("123456"), true,
            true },
        { "reset: valid e-mail", AuthMode::passwordReset, QStringLiteral("a@b.c"), {}, true, false },
        { "reset: no full stop", AuthMode::passwordReset, QStringLiteral("a@bc"), {}, false, false },
        { "reset: empty", AuthMode::passwordReset, {}, {}, false, false },
    };
    for (const auto& c : cases) {
        // All cases share one view, so a button is clicked only when the mode differs. The first
        // eleven cases are login and the last three reset, which makes one switch, at the twelfth.
        if (c.mode != view->mode())
            QTest::mouseClick(
                c.mode == AuthMode::login ? view->backToLoginButton() : view->forgotPasswordButton(), Qt::LeftButton);
        // Fatal, since the expectations below mean nothing in the wrong mode.
        ASSERT_EQ(view->mode(), c.mode) << c.name;
        type(c.email, c.password);
        EXPECT_EQ(view->mainButton()->isEnabled(), c.mainEnabled) << c.name;
        EXPECT_EQ(view->passwordField()->isVisible(), c.mode == AuthMode::login) << c.name;
        EXPECT_EQ(view->createAccountButton()->isVisible(), c.mode == AuthMode::login) << c.name;
        if (c.mode == AuthMode::login) {
            EXPECT_EQ(view->createAccountButton()->isEnabled(), c.createEnabled) << c.name;
        }
    }
}

// In both modes every visible button has a name for screen readers, and Tab reaches every
// enabled control, the "アカウントを作成" link included.
TEST_F(AuthViewTest, EveryControlHasANameAndIsReachedWithTab)
{
    // Without an active window focusWidget() returns null, and the key presses below would have no
    // target.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    for (const AuthMode mode : { AuthMode::login, AuthMode::passwordReset }) {
        SCOPED_TRACE(static_cast<int>(mode));
        if (mode == AuthMode::passwordReset)
            view->forgotPasswordButton()->click();
        // The form is filled in so that the main and create-account buttons are enabled; a
        // disabled button is skipped by Tab.
        type(kEmail, mode == AuthMode::login ? kPassword : QString());

        QList<QWidget*> controls;
        for (QWidget* control : view->findChildren<QWidget*>()) {
            // The focus policy is a set of bits: StrongFocus contains TabFocus, ClickFocus does
            // not, so the test is a mask and not a comparison.
            if (control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) != 0)
                controls.append(control);
        }
        for (QPushButton* button : view->findChildren<QPushButton*>()) {
            if (!button->isVisible())
                continue;
            const QString name = QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
            EXPECT_FALSE(name.trimmed().isEmpty()) << button->objectName().toStdString();
            // The list holds enabled controls only, so a visible button that is disabled fails
            // here too.
            EXPECT_TRUE(controls.contains(button)) << name.toStdString() << " is not reachable with Tab";
        }

        view->emailField()->setFocus();
        QSet<QWidget*> reached;
        // Two rounds of presses leave room for extra stops: five controls give ten presses. The
        // focused widget is noted before each press, so the starting field counts as reached.
        for (int press = 0; press < 2 * controls.size(); ++press) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (QWidget* control : controls) {
            const QString name = QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
            EXPECT_TRUE(reached.contains(control)) << name.toStdString() << " was not reached";
        }
    }
}

TEST_F(AuthViewTest, ReturnSignsInOnlyFromAValidPasswordField)
{
    // The account exists, so a request sent by one of the first three cases would succeed and not
    // go unnoticed.
    cloud.createAccount(kEmail, kPassword);
    // The valid case comes last because it signs the user in, which the check after the loop
    // relies on.
    const struct {
        const char* name;
        QString email;
        QString password;
        bool inPasswordField;
        int expectedSignIns;
    } cases[] = {
        { "return in the e-mail field", kEmail, kPassword, false, 0 },
        { "return in the password field, form invalid", QStringLiteral("nope"), kPassword, true, 0 },
        { "return in the password field, empty password", kEmail, {}, true, 0 },
        { "return in the password field, form valid", kEmail, kPassword, true, 1 },
    };
    for (const auto& c : cases) {
        // The backend's counter runs on through all cases, so each case is judged by the
        // difference.
        const int before = cloud.faults().callCount(CloudCall::signIn);
        type(c.email, c.password);
        QTest::keyClick(c.inPasswordField ? view->passwordField() : view->emailField(), Qt::Key_Return);
        // Returns at once when Return started nothing.
        waitIdle();
        EXPECT_EQ(cloud.faults().callCount(CloudCall::signIn) - before, c.expectedSignIns) << c.name;
    }
    EXPECT_TRUE(service.isLoggedIn());
}

TEST_F(AuthViewTest, ReturnInTheEmailFieldDoesNothingInResetMode)
{
    QTest::mouseClick(view->forgotPasswordButton(), Qt::LeftButton);
    // A valid address, so an empty form cannot be the reason that nothing is sent.
    type(kEmail);
    QTest::keyClick(view->emailField(), Qt::Key_Return);
    // Gives queued work a chance to run before the test concludes that nothing happened.
    QCoreApplication::processEvents();
    EXPECT_TRUE(mailing.sentTo.isEmpty());
    EXPECT_EQ(view->alert(), nullptr);
}

TEST_F(AuthViewTest, WhileSigningInTheButtonSpinsAndReturnIsIgnored)
{
    cloud.createAccount(kEmail, kPassword);
    // Keeps the request running long enough for the checks below to see the loading state.
    cloud.faults().setDelay(CloudCall::signIn, 150ms);
    type(kEmail, kPassword);
    QTest::mouseClick(view->mainButton(), Qt::LeftButton);

    // No waiting in between: the click has to set the loading state before it returns.
    ASSERT_TRUE(service.isLoading());
    EXPECT_FALSE(view->mainButton()->isEnabled());
    EXPECT_TRUE(view->mainButtonSpinner()->isVisible());
    EXPECT_FALSE(view->mainButtonLabel()->isVisible());
    EXPECT_FALSE(view->createAccountButton()->isEnabled());
    // Only the actions that start a request are blocked; changing the mode and editing the address
    // remain possible.
    EXPECT_TRUE(view->forgotPasswordButton()->isEnabled());
    EXPECT_TRUE(view->emailField()->isEnabled());
    QTest::keyClick(view->passwordField(), Qt::Key_Return);

    waitIdle();
    // One call in total: the mouse click. The Return pressed during the wait added none.
    EXPECT_EQ(cloud.faults().callCount(CloudCall::signIn), 1);
    EXPECT_TRUE(service.isLoggedIn());
    EXPECT_FALSE(view->mainButtonSpinner()->isVisible());
    EXPECT_EQ(view->mainButtonLabel()->text(), QStringLiteral("ログイン"));
}

TEST_F(AuthViewTest, FailedSignInShowsTheServiceTextAndAModeSwitchHidesIt)
{
    cloud.createAccount(kEmail, kPassword);
    type(kEmail, QStringLiteral("wrong-password"));
    QTest::mouseClick(view->mainButton(), Qt::LeftButton);
    waitIdle();
    ASSERT_TRUE(view->errorBox()->isVisible());
    EXPECT_EQ(view->errorBox()->text(), service.errorMessageText());
    // The line above ties the box to the service; this one pins the actual wording, so a wrong
    // text in the service is caught as well.
    EXPECT_EQ(view->errorBox()->text(), QStringLiteral("パスワードが間違っています"));

    // Typing does not clear it.
    view->passwordField()->setText(QStringLiteral("wrong-again"));
    EXPECT_TRUE(view->errorBox()->isVisible());

    QTest::mouseClick(view->forgotPasswordButton(), Qt::LeftButton);
    EXPECT_EQ(view->mode(), AuthMode::passwordReset);
    EXPECT_EQ(view->modeTitle()->text(), QStringLiteral("パスワードリセット"));
    EXPECT_EQ(view->mainButtonLabel()->text(), QStringLiteral("リセットメールを送信"));
    EXPECT_FALSE(view->errorBox()->isVisible());
    // Changing the mode keeps the address and drops the password, and the way back below keeps the
    // address too.
    EXPECT_EQ(view->email(), kEmail);
    EXPECT_TRUE(view->password().isEmpty());

    QTest::mouseClick(view->backToLoginButton(), Qt::LeftButton);
    EXPECT_EQ(view->mode(), AuthMode::login);
    EXPECT_TRUE(view->passwordField()->isVisible());
    EXPECT_EQ(view->email(), kEmail);

    // The next failure shows again.
    type(kEmail, QStringLiteral("wrong-password"));
    QTest::mouseClick(view->mainButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_TRUE(view->errorBox()->isVisible());
}

TEST_F(AuthViewTest, CreateAccountSignsUpWithTheTypedValues)
{
    type(kEmail, kPassword);
    QTest::mouseClick(view->createAccountButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_TRUE(service.isLoggedIn());
    EXPECT_EQ(service.currentUserEmail(), kEmail);

    // An address in use fails with the service's text.
    service.signOut();
    // The form still holds the typed values, so the same click now tries an address that is taken.
    QTest::mouseClick(view->createAccountButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_FALSE(service.isLoggedIn());
    EXPECT_EQ(view->errorBox()->text(), QStringLiteral("このメールアドレスは既に使用されています"));
}

TEST_F(AuthViewTest, SuccessfulResetShowsTheNoticeOverTheLoginForm)
{
    cloud.createAccount(kEmail, kPassword);
    QTest::mouseClick(view->forgotPasswordButton(), Qt::LeftButton);
    type(kEmail);
    QTest::mouseClick(view->mainButton(), Qt::LeftButton);
    waitIdle();
    // The notice may open after loading has ended, so waiting for the service alone is not enough.
    ASSERT_TRUE(waitUntil([&] { return view->alert() != nullptr; }));
    QMessageBox* alert = view->alert();
    // Comparing the whole list also shows that the request went out exactly once.
    EXPECT_EQ(mailing.sentTo, QStringList { kEmail });
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("お知らせ"));
    EXPECT_EQ(alert->text(), QStringLiteral("パスワードリセットメールを送信しました。\nメールをご確認ください。"));
    // The view is back in login mode while the notice is still open, before it is dismissed.
    EXPECT_EQ(view->mode(), AuthMode::login);
    EXPECT_TRUE(view->password().isEmpty());
    EXPECT_EQ(view->email(), kEmail);
    alert->buttons().first()->click();
    EXPECT_TRUE(waitUntil([&] { return view->alert() == nullptr; }));
}

TEST_F(AuthViewTest, FailedResetStaysInResetModeWithTheServiceText)
{
    // Both lines are needed: the fault sits in the backend, and the wrapper would otherwise answer
    // the request with success.
    mailing.deliver = false;
    cloud.faults().failNext(CloudCall::sendPasswordReset, 1,
        cloud::CloudError::auth(cloud::CloudError::userNotFound, QStringLiteral("no user")));
    QTest::mouseClick(view->forgotPasswordButton(), Qt::LeftButton);
    type(kEmail);
    QTest::mouseClick(view->mainButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(view->mode(), AuthMode::passwordReset);
    EXPECT_EQ(view->email(), kEmail);
    EXPECT_TRUE(view->errorBox()->isVisible());
    // The text chosen for the error code is shown, not the backend's own message "no user".
    EXPECT_EQ(view->errorBox()->text(), QStringLiteral("このメールアドレスは登録されていません"));
    EXPECT_EQ(view->alert(), nullptr);
}

TEST_F(AuthViewTest, AResetFinishesInTheModeItStartedIn)
{
    cloud.createAccount(kEmail, kPassword);
    // Long enough to go back to the login form and type while the reset is still running.
    mailing.delay = 100ms;
    QTest::mouseClick(view->forgotPasswordButton(), Qt::LeftButton);
    type(kEmail);
    QTest::mouseClick(view->mainButton(), Qt::LeftButton);
    QTest::mouseClick(view->backToLoginButton(), Qt::LeftButton);
    view->passwordField()->setText(QStringLiteral("typed meanwhile"));
    waitIdle();
    EXPECT_TRUE(waitUntil([&] { return view->alert() != nullptr; }));
    EXPECT_EQ(view->mode(), AuthMode::login);
    // The completed reset empties the password field even though its text was typed after the
    // request went out.
    EXPECT_TRUE(view->password().isEmpty());
}

// The main window deletes the login screen as soon as the user is signed in, while signIn
// is still being awaited. Meaningful under AddressSanitizer.
TEST_F(AuthViewTest, DeletingTheScreenWhileAnOperationRunsIsSafe)
{
    cloud.createAccount(kEmail, kPassword);

    // Deleted by the signed-in signal, in the middle of signIn.
    type(kEmail, kPassword);
    // The view is the context object, so the connection ends when the view is deleted. Without it
    // the lambda would still be active in the sign-up case below and reset the view there.
    QObject::connect(&service, &AuthService::isLoggedInChanged, view.get(), [this](bool loggedIn) {
        if (loggedIn)
            view.reset();
    });
    QTest::mouseClick(view->mainButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_TRUE(service.isLoggedIn());
    EXPECT_EQ(view, nullptr);
    // The cases below have to start signed out.
    service.signOut();

    // Deleted while each operation waits on the service.
    const struct {
        const char* name;
        CloudCall call;
        // Lambdas without captures convert to this plain function pointer; they can use kEmail
        // because it is not a local variable.
        void (*start)(AuthView&);
    } cases[] = {
        { "sign-in", CloudCall::signIn, [](AuthView& v) { QTest::mouseClick(v.mainButton(), Qt::LeftButton); } },
        { "sign-up", CloudCall::createUser,
            [](AuthView& v) { QTest::mouseClick(v.createAccountButton(), Qt::LeftButton); } },
        { "reset", CloudCall::sendPasswordReset,
            [](AuthView& v) {
                QTest::mouseClick(v.forgotPasswordButton(), Qt::LeftButton);
                // Replaces the "new-" address that the loop typed before calling start.
                v.emailField()->setText(kEmail);
                QTest::mouseClick(v.mainButton(), Qt::LeftButton);
            } },
    };
    for (const auto& c : cases) {
        cloud.faults().setDelay(c.call, 50ms);
        // The backend's delay has no effect on a reset that the wrapper answers, so the wrapper
        // needs its own for that case.
        mailing.delay = 50ms;
        view = std::make_unique<AuthView>(service);
        view->show();
        // An address without an account: sign-up can create it, and the sign-in case, which runs
        // earlier, ends in a failure that arrives when the view is gone.
        type(QStringLiteral("new-") + kEmail, kPassword);
        c.start(*view);
        // Proves that the operation is still running; otherwise deleting the view next would test
        // nothing.
        EXPECT_TRUE(service.isLoading()) << c.name;
        view.reset();
        // The service outlives the view and finishes its work here; the events processed
        // afterwards run whatever was queued for the deleted screen.
        waitIdle();
        QCoreApplication::processEvents();
        // A successful sign-up leaves a user signed in, which must not carry over into the next
        // case.
        if (service.isLoggedIn())
            service.signOut();
    }
}

} // namespace

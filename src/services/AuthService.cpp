/*
 * Runs sign-up, sign-in, sign-out and password reset against the cloud's auth client and mirrors
 * the outcome in properties whose signals fire only on a real change. Each coroutine turns loading
 * on and clears the old error, awaits the client, then updates its state or stores a message and
 * rethrows, with loading off again either way. initialize() takes the client's present user and
 * then follows its state listener, so a sign-in may be reported twice, which the setters absorb.
 * Errors of calls that take a password pass through cleanError() before their texts are used.
 */
#include "services/AuthService.h"

#include "cloud/CloudError.h"
#include "common/AppLog.h"
#include "common/ErrorText.h"
#include "common/LocalizationService.h"

#include <QPointer>

namespace {

// A function-local static is built on first use, so shared() and installShared() do not depend on
// the order in which globals are initialised.
std::unique_ptr<AuthService>& sharedSlot()
{
    static std::unique_ptr<AuthService> instance;
    return instance;
}

const QString kMethodEmail = QStringLiteral("email");

QString scrubbed(QString text, const QString& password)
{
    // Replacing an empty string would match between all characters and fill the text with
    // asterisks.
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("********"));
    return text;
}

// A client that echoes request data into its error must not carry the password any further
// than the caller: every text of the error is cleaned before it is logged, counted or rethrown.
cloud::CloudError withoutPassword(const QuiblyError& error, const QString& password)
{
    QMap<QString, QString> info;
    // Keys are scrubbed too; two that become equal merge, and the later value stays.
    for (auto it = error.userInfo().cbegin(); it != error.userInfo().cend(); ++it)
        info.insert(scrubbed(it.key(), password), scrubbed(it.value(), password));
    return cloud::CloudError(
        scrubbed(error.domain(), password), error.code(), scrubbed(error.localizedDescription(), password), info);
}

// An error ready to be shown, with `changed` telling the caller that the original still in flight
// must not be rethrown.
struct CleanError {
    QuiblyError error;
    bool changed;
};

// The copy that is thrown in place of an error that carried the password.
[[noreturn]] void throwClean(const QuiblyError& clean)
{
    throw cloud::CloudError(clean.domain(), clean.code(), clean.localizedDescription(), clean.userInfo());
}

bool mentionsPassword(const QuiblyError& error, const QString& password)
{
    // contains() is true for an empty string, so without this every error would count as carrying
    // the password.
    if (password.isEmpty())
        return false;
    if (error.domain().contains(password) || error.localizedDescription().contains(password))
        return true;
    for (auto it = error.userInfo().cbegin(); it != error.userInfo().cend(); ++it) {
        if (it.key().contains(password) || it.value().contains(password))
            return true;
    }
    return false;
}

CleanError cleanError(const std::exception& error, const QString& password)
{
    const QuiblyError e = ErrorText::toQuiblyError(error);
    if (!mentionsPassword(e, password))
        return { e, false };
    return { withoutPassword(e, password), true };
}

void logErrorLine(const QString& description, const QString& context)
{
    appLog(QStringLiteral("❌ Error: ") + description + QStringLiteral(" | Context: ") + context);
}

void logSignInFailureDetails(const QuiblyError& error)
{
    appLog(QStringLiteral("❌ ログインエラー: ") + error.localizedDescription());
    appLog(QStringLiteral("❌ エラードメイン: ") + error.domain());
    appLog(QStringLiteral("❌ エラーコード: ") + QString::number(error.code()));
    const auto reason = error.userInfo().constFind(cloud::CloudError::failureReasonKey);
    // The reason gets a line of its own and appears again in the loop below.
    if (reason != error.userInfo().cend())
        appLog(QStringLiteral("❌ 理由: ") + reason.value());
    for (auto it = error.userInfo().cbegin(); it != error.userInfo().cend(); ++it)
        appLog(QStringLiteral("❌ userInfo[") + it.key() + QStringLiteral("]: ") + it.value());
}

} // namespace

AuthService::AuthService(cloud::CloudServices& cloud, QObject* parent)
    : AuthService(cloud, nullptr, parent)
{
}

// A null telemetry is replaced by a default one, so the methods use m_telemetry without checking.
AuthService::AuthService(cloud::CloudServices& cloud, std::shared_ptr<ServiceTelemetry> telemetry, QObject* parent)
    : QObject(parent)
    , m_auth(cloud.auth())
    , m_telemetry(telemetry ? std::move(telemetry) : std::make_shared<ServiceTelemetry>())
{
}

AuthService::~AuthService()
{
    if (m_authStateHandle)
        m_authStateHandle->remove();
}

AuthService& AuthService::shared()
{
    // A service built here is not yet initialised; initialize() still has to be called on it.
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<AuthService>(cloud::CloudServices::shared());
    return *slot;
}

// The previous service is destroyed here, so references got from shared() earlier become invalid.
// After a null one, the next shared() builds a new service.
void AuthService::installShared(std::unique_ptr<AuthService> service)
{
    sharedSlot() = std::move(service);
}

void AuthService::initialize()
{
    if (m_isInitialized)
        return;
    m_isInitialized = true;

    const std::optional<cloud::AuthUser> user = m_auth.currentUser();
    // Taken at once, so the signed-in state is there on return, without waiting for the listener's
    // queued report.
    setCurrentUser(user);
    setLoggedIn(user.has_value());

    // The client may call back from anywhere; the state change itself always runs on our
    // thread, and not at all once the service is gone.
    QPointer<AuthService> self(this);
    m_authStateHandle = m_auth.addStateListener([self](const std::optional<cloud::AuthUser>& reported) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, reported] {
                if (!self)
                    return;
                self->setCurrentUser(reported);
                self->setLoggedIn(reported.has_value());
            },
            Qt::QueuedConnection);
    });
}

// The arguments are taken by value because the coroutine may still run after the caller's strings
// are gone.
QCoro::Task<> AuthService::signUp(QString email, QString password)
{
    setLoading(true);
    setErrorMessage(std::nullopt);
    try {
        const cloud::AuthUser user = co_await m_auth.createUser(email, password);
        applySignedIn(user, QStringLiteral("✅ 会員登録成功: "));
        m_telemetry->logSignUp(kMethodEmail);
        setTelemetryUser(user.uid);
        setLoading(false);
    } catch (const std::exception& error) {
        const CleanError clean = cleanError(error, password);
        const QuiblyError& e = clean.error;
        setErrorMessage(authErrorMessage(e));
        m_telemetry->logError(
            QStringLiteral("sign_up_failed"), e.localizedDescription(), QStringLiteral("AuthService.signUp"));
        logErrorLine(e.localizedDescription(), QStringLiteral("会員登録"));
        m_telemetry->recordError(e, QStringLiteral("会員登録"));
        setLoading(false);
        // When the password was not in it, the original is rethrown, which keeps its exact type;
        // otherwise throwClean() sends a CloudError built from the scrubbed texts.
        if (clean.changed)
            throwClean(e);
        throw;
    }
}

QCoro::Task<> AuthService::signIn(QString email, QString password)
{
    setLoading(true);
    setErrorMessage(std::nullopt);
    try {
        const cloud::AuthUser user = co_await m_auth.signIn(email, password);
        applySignedIn(user, QStringLiteral("✅ ログイン成功: "));
        m_telemetry->logLogin(kMethodEmail);
        setTelemetryUser(user.uid);
        setLoading(false);
    } catch (const std::exception& error) {
        const CleanError clean = cleanError(error, password);
        const QuiblyError& e = clean.error;
        // Must be given the scrubbed copy, since it writes out all userInfo entries.
        logSignInFailureDetails(e);
        setErrorMessage(authErrorMessage(e));
        m_telemetry->logError(
            QStringLiteral("sign_in_failed"), e.localizedDescription(), QStringLiteral("AuthService.signIn"));
        setLoading(false);
        if (clean.changed)
            throwClean(e);
        throw;
    }
}

void AuthService::signOut()
{
    try {
        // The client goes first: if it throws, the user and login state stay as they were and the
        // caller gets the error.
        m_auth.signOut();
    } catch (const std::exception& error) {
        const QuiblyError e = ErrorText::toQuiblyError(error);
        setErrorMessage(trKey("ログアウトに失敗しました"));
        logErrorLine(e.localizedDescription(), QStringLiteral("ログアウト"));
        m_telemetry->recordError(e, QStringLiteral("ログアウト"));
        throw;
    }
    setCurrentUser(std::nullopt);
    setLoggedIn(false);
    appLog(QStringLiteral("✅ ログアウト成功"));
    m_telemetry->logLogout();
    m_telemetry->setUserID(std::nullopt);
}

// No password is passed in, so the original error is rethrown as it is; the user and login state
// are not touched.
QCoro::Task<> AuthService::resetPassword(QString email)
{
    setLoading(true);
    setErrorMessage(std::nullopt);
    try {
        co_await m_auth.sendPasswordReset(email);
        appLog(QStringLiteral("✅ パスワードリセットメール送信成功: ") + email);
        setLoading(false);
    } catch (const std::exception& error) {
        setErrorMessage(authErrorMessage(ErrorText::toQuiblyError(error)));
        setLoading(false);
        throw;
    }
}

// Empty both when nobody is signed in and when the account has no email.
QString AuthService::currentUserEmail() const
{
    return m_currentUser && m_currentUser->email ? *m_currentUser->email : QString();
}

void AuthService::applySignedIn(const cloud::AuthUser& user, const QString& successLogPrefix)
{
    // The user is set first, so slots of isLoggedInChanged(true) already find it.
    setCurrentUser(user);
    setLoggedIn(true);
    appLog(successLogPrefix + user.email.value_or(QStringLiteral("不明")));
}

void AuthService::setTelemetryUser(const QString& uid)
{
    // Both telemetry services turn the uid into the per-launch pseudonym themselves.
    m_telemetry->setUserID(uid);
}

void AuthService::setCurrentUser(const std::optional<cloud::AuthUser>& user)
{
    // The client's listener may report a user that signIn() has already set; the comparison keeps
    // the signal from firing twice.
    if (m_currentUser == user)
        return;
    m_currentUser = user;
    emit currentUserChanged();
}

void AuthService::setLoggedIn(bool loggedIn)
{
    if (m_isLoggedIn == loggedIn)
        return;
    m_isLoggedIn = loggedIn;
    emit isLoggedInChanged(loggedIn);
}

void AuthService::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged(loading);
}

void AuthService::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

// Only the code selects the text, whatever the domain. An unlisted code, say 17000, gives the
// general prefix followed by the error's own description, so a caller that handled a password must
// pass the scrubbed error.
QString authErrorMessage(const QuiblyError& error)
{
    switch (error.code()) {
    case 17005:
        return trKey("このアカウントは無効化されています");
    case 17007:
        return trKey("このメールアドレスは既に使用されています");
    case 17008:
        return trKey("メールアドレスの形式が正しくありません");
    case 17009:
        return trKey("パスワードが間違っています");
    case 17010:
        return trKey("しばらく時間をおいてから再度お試しください");
    case 17011:
        return trKey("このメールアドレスは登録されていません");
    case 17020:
        // Not the network: the server's certificate, which only an administrator can mend.
        if (error.userInfo().value(cloud::CloudError::failureReasonKey)
            == cloud::CloudError::untrustedCertificateReason)
            return trKey("サーバーの証明書が信頼されていません。管理者に確認してください");
        return trKey("ネットワーク接続を確認してください");
    case 17026:
        return trKey("パスワードは6文字以上で入力してください");
    default:
        return trKey("エラーが発生しました: ") + error.localizedDescription();
    }
}

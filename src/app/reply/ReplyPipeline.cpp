/*
 * Carries a double tap from the selected text to a generated reply on the clipboard. The text
 * comes from the selection or, failing that, from a copy shortcut whose effect on the clipboard is
 * undone when no reply follows; then come the preconditions, the tone, the generation and one of
 * two endings, success or failure. Each step is a coroutine on the object's own state, and the
 * object may be destroyed while one is suspended, so a QPointer is checked after a wait before
 * members are touched again. A marker tells which request currently owns the clipboard fallback.
 */
#include "app/reply/ReplyPipeline.h"

#include "app/AccountsGateway.h"
#include "app/gemini/GeminiService.h"
#include "app/gemini/RetryPolicy.h"
#include "app/reply/ClipboardCopyCapture.h"
#include "app/reply/FloatingToastService.h"
#include "app/reply/ReplyErrorTexts.h"
#include "app/telemetry/AppTelemetry.h"
#include "common/AppLog.h"
#include "common/Graphemes.h"
#include "common/LocalizationService.h"
#include "common/SettingLimits.h"

#include "common/ErrorText.h"
#include "platform/SelectionReader.h"
#include "platform/SoundPlayer.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

namespace {

QString twoLines(const QString& first, const QString& second)
{
    return first + QLatin1Char('\n') + second;
}

QString noNetworkMessage()
{
    return twoLines(trKey("インターネットに接続されていません"), trKey("接続を確認して再度お試しください"));
}

QString retriesExhaustedMessage()
{
    return twoLines(trKey("複数回試行しましたが失敗しました"), trKey("しばらくしてから再度お試しください"));
}

const QString notSignedInMessage = QStringLiteral("ログインが必要です");

// Shortens a text for the log. The dots are added whatever its length, so they do not prove that
// something was cut.
QString first(const QString& text, int count)
{
    return Graphemes::first(text, count) + QStringLiteral("...");
}

} // namespace

// The telemetry and Gemini defaults are chosen from m_parts, because the parameter has been moved
// from by then. Members are initialised in the order of their declaration, so m_parts must stay
// declared before both.
ReplyPipeline::ReplyPipeline(
    ReplySettingsSource settings, AccountsGateway& accounts, ReplyPipelineParts parts, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_accounts(accounts)
    , m_parts(std::move(parts))
    , m_telemetry(m_parts.telemetry ? m_parts.telemetry : std::make_shared<AppTelemetry>())
    , m_gemini(m_parts.gemini ? m_parts.gemini : std::make_shared<GeminiService>(GeminiService::Settings::standard()))
{
}

ReplyPipeline::~ReplyPipeline() = default;

QClipboard* ReplyPipeline::clipboard() const
{
    return m_parts.clipboard ? m_parts.clipboard : QGuiApplication::clipboard();
}

// The shared service is looked up for each message, so one installed later is picked up and no
// reference to a replaced one is kept.
void ReplyPipeline::showToast(const QString& message)
{
    FloatingToastService& toasts = m_parts.toasts ? *m_parts.toasts : FloatingToastService::shared();
    toasts.show(message);
}

// Only a generation under way turns a tap away, and that flag is raised in runGeneration(). A
// second tap can therefore enter while the first still reads the selection or waits for a tone;
// the marker then settles which of them may restore the clipboard.
QCoro::Task<> ReplyPipeline::handleDoubleTap()
{
    if (m_isGenerating)
        co_return;
    const QString trigger = toRaw(m_settings().triggerKey);
    m_telemetry->logDoubleTap(trigger);
    appLog(QStringLiteral("🔸 Action: ダブルタップ検出 | トリガーキー: ") + trigger);
    m_telemetry->logAction(QStringLiteral("ダブルタップ検出"), QStringLiteral("トリガーキー: ") + trigger);

    // The service's connection opens while the selection is read: the request goes out on it.
    m_gemini->warmUp();
    QPointer<ReplyPipeline> self(this);
    SelectionReader* selection = m_parts.selection;
    const QString frontmost = co_await selection->frontmostApplicationName();
    if (!self)
        co_return;
    // An empty name becomes nullopt, so later steps need to test only whether there is a name.
    const std::optional<QString> appName = frontmost.isEmpty() ? std::nullopt : std::optional(frontmost);
    appLog(QStringLiteral("📱 使用中のアプリ: ") + appName.value_or(QStringLiteral("不明")));

    const std::optional<QString> selected = co_await selection->readSelectedText();
    if (!self)
        co_return;
    // Both a failed read and an empty selection go on to the copy shortcut.
    if (selected && !selected->isEmpty()) {
        // The result is not needed here: no copy shortcut was sent, so there is no clipboard
        // content to put back.
        QCoro::Task<bool> request = produceReply(*selected, appName);
        co_await std::move(request);
        co_return;
    }

    ClipboardCopyCapture* capture = m_parts.clipboardCapture;
    const QString marker = ClipboardCopyCapture::makeMarker();
    // Replaces the marker of an earlier request still in progress, which from now on can no longer
    // restore the clipboard.
    m_activeFallbackMarker = marker;
    // The user's content is read before the copy shortcut replaces it; the read is bounded
    // and never blocks the UI thread.
    QCoro::Task<> keeping = capture->keepPreviousContent(marker);
    co_await std::move(keeping);
    if (!self)
        co_return;
    QCoro::Task<std::optional<QString>> copying = selection->copySelectedText();
    const std::optional<QString> copied = co_await std::move(copying);
    if (!self)
        co_return;
    if (!copied) {
        // With no copied text to compare, the old content comes back only if the clipboard has
        // lost its owner or holds a text noted for an earlier request sharing that content.
        restoreClipboardAfterFallback(marker, std::nullopt);
        showToast(trKey("テキストを選択してください"));
        co_return;
    }
    // Noted before the long wait for the reply: a newer double tap during that wait must recognise
    // this text as our copy and not keep it as the user's content.
    capture->noteCopiedText(marker, *copied);
    QCoro::Task<bool> request = produceReply(*copied, appName);
    const bool delivered = co_await std::move(request);
    if (!self)
        co_return;
    // Covers every ending without a reply: no network, not signed in, no key, a cancelled tone
    // choice and a failed generation.
    if (!delivered) {
        restoreClipboardAfterFallback(marker, copied);
    } else if (marker == m_activeFallbackMarker) {
        // The reply now holds the clipboard; what the user had before is not put back.
        m_activeFallbackMarker.clear();
        capture->dropPreviousContent(marker);
    }
}

void ReplyPipeline::restoreClipboardAfterFallback(const QString& marker, const std::optional<QString>& copied)
{
    // A newer request's fallback owns the clipboard and what it held before.
    if (marker != m_activeFallbackMarker)
        return;
    // Cleared first, so a second call for the same marker stops at the check above.
    m_activeFallbackMarker.clear();
    // The selection our copy shortcut left there is ours to take back as well.
    m_parts.clipboardCapture->restorePreviousContent(marker, copied);
}

// For text the caller already has. No clipboard fallback is involved, so the result is dropped;
// failures still show through the error message and toasts.
QCoro::Task<> ReplyPipeline::generateReply(QString text, std::optional<QString> appName)
{
    QCoro::Task<bool> request = produceReply(std::move(text), std::move(appName));
    co_await std::move(request);
}

// Checks network, sign-in, API key and tone in that order, then generates; true means the reply
// reached the clipboard. The arguments are taken by value because the coroutine must own them
// across its waits.
QCoro::Task<bool> ReplyPipeline::produceReply(QString text, std::optional<QString> appName)
{
    appLog(QStringLiteral("🔄 generateReply 開始: ") + first(text, 50));
    if (appName)
        appLog(QStringLiteral("📱 アプリコンテキスト: ") + *appName);

    if (!m_settings().isNetworkConnected) {
        appLog(QStringLiteral("❌ ネットワーク未接続"));
        const QString message = noNetworkMessage();
        setErrorMessage(message);
        showToast(message);
        co_return false;
    }
    if (!m_accounts.isLoggedIn()) {
        appLog(QStringLiteral("❌ ログインが必要です"));
        setErrorMessage(notSignedInMessage);
        showToast(notSignedInMessage);
        emit signInRequired();
        co_return false;
    }
    appLog(QStringLiteral("✅ ログイン済み"));
    const ReplySettings beforeReload = m_settings();
    // Reloads only a key whose state is still unknown; one known to be empty goes straight to the
    // error. The settings are fetched anew below, since beforeReload does not see what the reload
    // brought.
    if (beforeReload.apiKey.isEmpty() && !beforeReload.isApiKeyKnown && m_reloadApiKey) {
        QPointer<ReplyPipeline> self(this);
        QCoro::Task<> reload = m_reloadApiKey();
        co_await std::move(reload);
        if (!self)
            co_return false;
    }
    if (m_settings().apiKey.isEmpty()) {
        appLog(QStringLiteral("❌ APIキー未設定"));
        // Shown, not only published: nothing else tells the user why the double tap did nothing.
        const QString message = trKey("APIキーが設定されていません");
        setErrorMessage(message);
        showToast(message);
        co_return false;
    }
    appLog(QStringLiteral("✅ APIキー設定済み"));

    QString tone = m_settings().replyTone;
    if (tone == toRaw(ReplyTone::askEachTime)) {
        appLog(QStringLiteral("🎨 トーン選択ポップアップを表示"));
        QPointer<ReplyPipeline> self(this);
        std::optional<ReplyTone> chosen;
        // Without a panel to ask (nothing wired one in) the request ends like a cancelled one.
        if (m_parts.selectTone)
            chosen = co_await m_parts.selectTone();
        if (!self)
            co_return false;
        // A cancelled choice is no error: it ends without a toast and leaves the error message as
        // it was.
        if (!chosen) {
            appLog(QStringLiteral("⚠️ トーン選択キャンセル"));
            co_return false;
        }
        // The choice applies to this request only; the setting keeps asking each time.
        tone = toRaw(*chosen);
        appLog(QStringLiteral("✅ トーン選択完了: ") + tone);
    } else {
        appLog(QStringLiteral("✅ 保存済みトーン使用: ") + tone);
    }
    QCoro::Task<bool> generation = runGeneration(std::move(text), std::move(appName), tone);
    co_return co_await std::move(generation);
}

// Raises the generating flag, sends the request and passes the outcome to finishWithReply() or
// finishWithFailure(). Both lower the flag again, and a new ending must do so too, or later double
// taps would be ignored.
QCoro::Task<bool> ReplyPipeline::runGeneration(QString text, std::optional<QString> appName, QString tone)
{
    setGenerating(true);
    setRetrying(false, 0);
    setErrorMessage(std::nullopt);
    appLog(QStringLiteral("🚀 AI生成開始..."));

    const QString instructions = buildInstructions();
    // One copy of the settings supplies the name, language and key, so a change made during the
    // request does not mix into it.
    const ReplySettings settings = m_settings();
    // Only the first name is sent, or an empty string when the list is empty.
    const QString userName = settings.userNames.isEmpty() ? QString() : settings.userNames.first();
    QPointer<ReplyPipeline> self(this);
    auto onRetry = [self](int attempt, int maximum) {
        if (!self)
            return;
        // Queued, so handleRetry() runs from the pipeline's event loop and not inside the
        // service's callback. The pipeline may go between the posting and the call, hence the
        // second check.
        QMetaObject::invokeMethod(
            self.data(),
            [self, attempt, maximum] {
                if (self)
                    self->handleRetry(attempt, maximum);
            },
            Qt::QueuedConnection);
    };

    // The client stays alive with this request even if the pipeline goes meanwhile.
    std::shared_ptr<GeminiService> gemini = m_gemini;
    // Every argument is taken before the co_await: GCC 12 can destroy temporaries of a
    // co_await expression twice.
    const AppLanguage language = settings.selectedLanguage;
    const QString apiKey = settings.apiKey;
    QCoro::Task<QString> request
        = gemini->generateReply(text, tone, language, userName, instructions, appName, apiKey, onRetry);
    QString reply;
    std::exception_ptr failure;
    try {
        reply = co_await std::move(request);
    } catch (...) {
        // Stored instead of handled on the spot, so success and failure both pass the check below
        // that the pipeline still exists.
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        finishWithFailure(failure, tone);
        co_return false;
    }
    QCoro::Task<bool> delivery = finishWithReply(std::move(reply), std::move(appName), tone);
    co_return co_await std::move(delivery);
}

void ReplyPipeline::handleRetry(int attempt, int maximum)
{
    setRetrying(true, attempt);
    showToast(LocalizationService::shared().retryingMessage(attempt, maximum));
}

// Publishes the reply, puts it on the clipboard and announces it. There is no wait inside, so
// these steps run without another request's step in between, unless a signal handler starts one.
QCoro::Task<bool> ReplyPipeline::finishWithReply(QString reply, std::optional<QString> appName, QString tone)
{
    setLastGeneratedReply(reply);
    setRetrying(false, 0);
    appLog(QStringLiteral("✅ AI生成完了: ") + first(reply, 50));
    m_telemetry->logReplyGenerated(tone, true, toRaw(m_settings().selectedLanguage));

    // Deliberately not the order in which Quibly first did it, writing the usage count and
    // waiting for it before the reply reached the clipboard: with the server down or hanging,
    // that held every reply back by up to the network's timeout. The use is queued here, in the
    // order of the replies, and counted in the background; one the server cannot take now is
    // kept and sent later (UsageCounter), so the reply waits on nothing but the clipboard.
    QCoro::connect(m_accounts.incrementUsage(), this, [](bool) {});

    QClipboard* board = clipboard();
    board->clear(QClipboard::Clipboard);
    board->setText(reply, QClipboard::Clipboard);
    // With no active marker, a fallback still pending from an older request returns early in
    // restoreClipboardAfterFallback() and cannot replace this reply with older content.
    m_activeFallbackMarker.clear();
    appLog(QStringLiteral("✅ クリップボードにコピー完了"));
    playCompletionSound();

    // An empty reply still counts as delivered and gets a fixed text. With the application
    // "Editor" and the reply "Hello" the toast reads "Editor：Hello"; without a name it is the
    // reply alone.
    QString body;
    if (reply.isEmpty())
        body = trKey("AI生成文章をコピーしました");
    else if (appName && !appName->isEmpty())
        body = *appName + QStringLiteral("：") + reply;
    else
        body = reply;
    showToast(body);
    // Lowered last: whoever reacts to the signal finds the reply published and the clipboard
    // already filled.
    setGenerating(false);
    co_return true;
}

// Needs a non-null error, as it is rethrown below. The published message names the specific
// failure, while the toast may carry a more general text.
void ReplyPipeline::finishWithFailure(const std::exception_ptr& error, const QString& tone)
{
    setRetrying(false, 0);
    const QString description = ErrorText::localizedDescription(error);
    appLog(QStringLiteral("❌ AI生成エラー: ") + description);
    const AppLanguage selectedLanguage = m_settings().selectedLanguage;
    setErrorMessage(userFacingMessage(error, selectedLanguage));
    const QString language = toRaw(selectedLanguage);
    m_telemetry->logReplyGenerated(tone, false, language);
    m_telemetry->logError(
        QStringLiteral("reply_generation_failed"), description, QStringLiteral("AppState.generateReply"));
    appLog(QStringLiteral("❌ Error: ") + description + QStringLiteral(" | Context: 返信生成"));
    // recordError() takes the exception object, which only a rethrow can reach. A value not
    // derived from std::exception has none to give and is skipped, so it cannot escape from here.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        m_telemetry->recordError(exception, QStringLiteral("返信生成"));
    } catch (...) {
    }
    // For a retryable error the toast speaks of the repeated attempts; m_errorMessage, set above,
    // keeps the specific text.
    showToast(isRetryableError(error) ? retriesExhaustedMessage() : m_errorMessage.value_or(QString()));
    setGenerating(false);
}

// Puts the team's prompt before the personal one, each under its heading and on a new line. With
// neither, the result is an empty string.
QString ReplyPipeline::buildInstructions() const
{
    QStringList parts;
    const std::optional<UserData> user = m_accounts.currentUserData();
    if (user && user->teamId) {
        std::optional<QString> teamPrompt = m_accounts.currentTeamCustomPrompt();
        if (teamPrompt) {
            if (const std::optional<QString> cut = SettingLimits::cutCustomPrompt(*teamPrompt)) {
                // Logged before the replacement, while teamPrompt still has its full length. An
                // empty result from the cut leaves the prompt as it is.
                SettingLimits::logCut(QStringLiteral("teamCustomPrompt"), teamPrompt->size(), cut->size());
                teamPrompt = cut;
            }
        }
        if (teamPrompt && !teamPrompt->isEmpty()) {
            parts.append(QStringLiteral("【チーム共通指示】") + *teamPrompt);
            appLog(QStringLiteral("📝 チームカスタムプロンプト適用: ") + first(*teamPrompt, 30));
        }
    }
    const QString customPrompt = m_settings().customPrompt;
    if (!customPrompt.isEmpty())
        parts.append(QStringLiteral("【個人指示】") + customPrompt);
    return parts.join(QLatin1Char('\n'));
}

void ReplyPipeline::playCompletionSound()
{
    const ReplySettings settings = m_settings();
    if (!settings.soundEnabled)
        return;
    // A missing player and a sound that fails to play both end in the beep below.
    if (m_parts.soundPlayer && m_parts.soundPlayer->play(toRaw(settings.selectedSound))) {
        appLog(QStringLiteral("🔔 生成完了サウンドを再生: ") + displayName(settings.selectedSound));
        return;
    }
    // The player's own beep is preferred; the application's is used only when there is no player.
    if (m_parts.soundPlayer)
        m_parts.soundPlayer->beep();
    else
        QApplication::beep();
    appLog(QStringLiteral("🔔 フォールバック: ビープ音を再生"));
}

void ReplyPipeline::setGenerating(bool generating)
{
    if (generating == m_isGenerating)
        return;
    // Assigned before the signal, as in the setters below, so a slot that reads the property sees
    // the new value. An unchanged value emits nothing.
    m_isGenerating = generating;
    emit isGeneratingChanged();
}

// The two properties are compared separately: going from attempt 1 to attempt 2 emits only
// currentRetryCountChanged. During isRetryingChanged the count still has its former value.
void ReplyPipeline::setRetrying(bool retrying, int count)
{
    if (retrying != m_isRetrying) {
        m_isRetrying = retrying;
        emit isRetryingChanged();
    }
    if (count != m_currentRetryCount) {
        m_currentRetryCount = count;
        emit currentRetryCountChanged();
    }
}

void ReplyPipeline::setErrorMessage(const std::optional<QString>& message)
{
    // No message and an empty message count as different values here.
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void ReplyPipeline::setLastGeneratedReply(const QString& reply)
{
    // The same reply twice in a row emits nothing, so the signal cannot be used to count replies.
    if (reply == m_lastGeneratedReply)
        return;
    m_lastGeneratedReply = reply;
    emit lastGeneratedReplyChanged();
}

/*
 * Holds the application's state and joins its sources: settings, the API key, the account's
 * record, the network status and the trigger detector. Account and network changes arrive as
 * queued calls, while setters store a value and emit only when it differs. The reply pipeline
 * keeps no reference to single settings but asks for a fresh snapshot through replySettings(). The
 * constructor's order matters, because signals are connected before settings load and the detector
 * is built from loaded settings.
 */
#include "app/AppState.h"

#include "app/AccountsGateway.h"
#include "app/ApiKeyStorage.h"
#include "app/network/NetworkService.h"
#include "common/LocalizationService.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <QPointer>

namespace {

// A task whose end nobody waits for; it keeps running after the handle is dropped.
void startDetached(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

} // namespace

// The key storage is built from m_deps, not from the moved-from parameter, so m_deps has to stay
// declared before m_apiKeyStorage: members are initialized in declaration order.
AppState::AppState(AppDependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_apiKeyStorage(std::make_unique<ApiKeyStorage>(m_deps.secretStore, m_deps.environmentApiKey))
{
    Q_ASSERT(m_deps.settings);
    Q_ASSERT(m_deps.accounts);
    // The pipeline gets a function, not a copy, so it sees the settings of the moment it asks.
    // m_deps.reply is moved out here and must not be used afterwards.
    m_pipeline = std::make_unique<ReplyPipeline>(
        [this] { return replySettings(); }, *m_deps.accounts, std::move(m_deps.reply));
    m_pipeline->setApiKeyReload([this] { return reloadApiKeyIfUnknown(); });
    forwardPipelineSignals();
    // Connected before loadSettings(), so that a signal sent while loading is not lost.
    connect(&m_userSettings, &UserSettingValues::written, this, &AppState::onSettingWritten);
    connect(&m_userSettings, &UserSettingValues::changed, this, &AppState::announceSettingChange);
    connect(m_apiKeyStorage.get(), &ApiKeyStorage::readFinished, this, &AppState::onApiKeyReadFinished);
    loadSettings();
    // Must follow loadSettings(): the detector copies the trigger key when it is set up.
    setupDoubleTapService();
    subscribeToUserData();
    subscribeToNetworkStatus();
}

AppState::~AppState() = default;

ReplySettings AppState::replySettings() const
{
    // A copy by value: a caller that holds on to it does not see later changes.
    ReplySettings settings;
    settings.isNetworkConnected = m_isNetworkConnected;
    settings.apiKey = m_apiKey;
    // Goes along with the key because an empty key alone cannot tell "none" from "not read yet".
    settings.isApiKeyKnown = isApiKeyKnown();
    settings.replyTone = replyTone();
    settings.triggerKey = triggerKey();
    settings.customPrompt = customPrompt();
    settings.userNames = userNames();
    settings.selectedLanguage = selectedLanguage();
    settings.soundEnabled = soundEnabled();
    settings.selectedSound = selectedSound();
    return settings;
}

void AppState::forwardPipelineSignals()
{
    ReplyPipeline* pipeline = m_pipeline.get();
    connect(pipeline, &ReplyPipeline::isGeneratingChanged, this, &AppState::isGeneratingChanged);
    connect(pipeline, &ReplyPipeline::lastGeneratedReplyChanged, this, &AppState::lastGeneratedReplyChanged);
    connect(pipeline, &ReplyPipeline::errorMessageChanged, this, &AppState::errorMessageChanged);
    connect(pipeline, &ReplyPipeline::isRetryingChanged, this, &AppState::isRetryingChanged);
    connect(pipeline, &ReplyPipeline::currentRetryCountChanged, this, &AppState::currentRetryCountChanged);
    // The one signal passed on under another meaning: a reply that needs a sign-in asks for the
    // settings window.
    connect(pipeline, &ReplyPipeline::signInRequired, this, &AppState::showSettingsWindowRequested);
}

void AppState::setupDoubleTapService()
{
    // Without a monitor m_doubleTapService stays null, which onSettingWritten allows for.
    if (!m_deps.modifierMonitor)
        return;
    auto service = std::make_unique<DoubleTapService>(m_deps.modifierMonitor, std::move(m_deps.doubleTapClock));
    service->triggerKey = triggerKey();
    // The callback holds a QPointer instead of this, so a double tap reported after the AppState
    // is gone does nothing.
    QPointer<AppState> self(this);
    service->onDoubleTap = [self] {
        if (!self)
            return;
        // The detector's callback must return at once; the request runs in its own task.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    startDetached(self->handleDoubleTap());
            },
            Qt::QueuedConnection);
    };
    // Started last, so no tap can be detected before the key and the callback are in place.
    service->startMonitoring();
    m_doubleTapService = std::move(service);
}

void AppState::subscribeToUserData()
{
    AccountsGateway* accounts = m_deps.accounts;
    // The record is read on delivery, not when the signal was sent: two changes in one turn give
    // two deliveries that both apply the latest record. With no record nothing is applied, so a
    // record going away leaves the settings as they are on this path.
    auto deliver = [this, accounts] {
        if (const std::optional<UserData> data = accounts->currentUserData())
            applyUserData(*data);
    };
    // Delivered in a later turn of the event loop, never inside the publisher's own call;
    // the record current now is delivered the same way.
    connect(accounts, &AccountsGateway::currentUserDataChanged, this, deliver, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
}

void AppState::subscribeToNetworkStatus()
{
    NetworkService* network = m_deps.network ? m_deps.network : &NetworkService::shared();
    connect(network, &NetworkService::isConnectedChanged, this, &AppState::setNetworkConnected, Qt::QueuedConnection);
    QPointer<NetworkService> source(network);
    // The first status is also read in a later turn. If the connection drops before then, this
    // call already reads false, and the queued signal that follows finds no difference and emits
    // nothing.
    QMetaObject::invokeMethod(
        this,
        [this, source] {
            if (source)
                setNetworkConnected(source->isConnected());
        },
        Qt::QueuedConnection);
}

void AppState::setApiKey(const QString& key)
{
    // Set even when the key is unchanged, as typing the same key is still an edit. assignApiKey()
    // leaves the flag alone, so a key can be put in place without counting as one.
    m_apiKeyEdited = true;
    assignApiKey(key);
}

void AppState::assignApiKey(const QString& key)
{
    // Stops a field bound to the key from going round in circles when it writes back what it was
    // just given.
    if (key == m_apiKey)
        return;
    m_apiKey = key;
    emit apiKeyChanged();
}

// The detector is null until setupDoubleTapService() has run; a trigger key written before that is
// picked up there.
void AppState::onSettingWritten(const QString& name)
{
    // Every write, also of the value already held: LocalizationService and the detector must
    // never disagree with the settings shown, whoever changed them in between.
    if (name == UserSettings::selectedLanguage.name())
        LocalizationService::shared().setCurrentLanguage(selectedLanguage());
    else if (name == UserSettings::triggerKey.name() && m_doubleTapService)
        m_doubleTapService->triggerKey = triggerKey();
}

void AppState::announceSettingChange(const QString& name)
{
    // The screens bind to the properties of the design's settings by name; a setting without
    // a property of its own is announced by settingChanged alone.
    const QMetaObject* meta = metaObject();
    // The index is -1 for a name that is no property.
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    // The notify signal is invoked without arguments, so it must take none. The direct connection
    // makes its listeners finish before settingChanged goes out.
    if (index >= 0 && meta->property(index).hasNotifySignal())
        meta->property(index).notifySignal().invoke(this, Qt::DirectConnection);
    emit settingChanged(name);
}

// Changes the flag in memory only; nothing is written to the settings file here.
void AppState::setShouldShowOnboarding(bool show)
{
    if (show == m_shouldShowOnboarding)
        return;
    m_shouldShowOnboarding = show;
    emit shouldShowOnboardingChanged();
}

void AppState::setNetworkConnected(bool connected)
{
    if (connected == m_isNetworkConnected)
        return;
    // Stored before the signal, so a listener that reads the property back gets the new status.
    m_isNetworkConnected = connected;
    emit isNetworkConnectedChanged();
}

#include "app/network/NetworkService.h"

#include "app/network/ReachabilitySource.h"
#include "common/AppLog.h"

#include <QTimer>

namespace {

std::unique_ptr<NetworkService>& sharedSlot()
{
    static std::unique_ptr<NetworkService> instance;
    return instance;
}

// Only a positive "no network" is offline: Local, Site and Online all have a usable path
// (a proxy or a LAN relay may still reach the service), and Unknown means we cannot tell.
bool isSatisfied(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

NetworkService& NetworkService::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<NetworkService>();
    return *slot;
}

void NetworkService::installShared(std::unique_ptr<NetworkService> service)
{
    sharedSlot() = std::move(service);
}

NetworkService::NetworkService(Monitoring monitoring, QObject* parent)
    : QObject(parent)
{
    if (monitoring == Monitoring::system)
        startMonitoring(ReachabilitySource::system());
}

NetworkService::NetworkService(std::unique_ptr<ReachabilitySource> source, QObject* parent)
    : QObject(parent)
{
    startMonitoring(std::move(source));
}

NetworkService::~NetworkService() = default;

void NetworkService::handlePathUpdate(bool satisfied)
{
    m_isConnected = satisfied;
    emit isConnectedChanged(satisfied);
    appLog(satisfied ? QStringLiteral("📶 ネットワーク接続: オンライン")
                     : QStringLiteral("📵 ネットワーク接続: オフライン"));
}

void NetworkService::startMonitoring(std::unique_ptr<ReachabilitySource> source)
{
    m_source = std::move(source);
    if (!m_source)
        return;
    connect(m_source.get(), &ReachabilitySource::reachabilityChanged, this,
        [this](QNetworkInformation::Reachability reachability) { handlePathUpdate(isSatisfied(reachability)); });
    // Deliver the current state as the first update, after the creator had a chance to
    // connect; until then isConnected stays true.
    QTimer::singleShot(0, this, [this] { handlePathUpdate(isSatisfied(m_source->reachability())); });
}

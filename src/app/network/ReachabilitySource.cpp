/*
 * Wraps Qt's process-wide network information object as a ReachabilitySource, or yields nothing
 * when no backend can report reachability.
 */
#include "app/network/ReachabilitySource.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcReachability, "quibly.network")

// Passes on what Qt's process-wide reachability backend reports.
class QtReachabilitySource final : public ReachabilitySource {
public:
    explicit QtReachabilitySource(QNetworkInformation* information)
        : m_information(information)
    {
        // Connects signal to signal, so each change is passed on unaltered without a slot.
        connect(information, &QNetworkInformation::reachabilityChanged, this, &ReachabilitySource::reachabilityChanged);
    }

    QNetworkInformation::Reachability reachability() const override { return m_information->reachability(); }

private:
    // Not owned: Qt keeps the instance, so this class must not delete it.
    QNetworkInformation* m_information;
};

} // namespace

std::unique_ptr<ReachabilitySource> ReachabilitySource::system()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCInfo(lcReachability) << "no reachability backend; treating the network as connected";
        return nullptr;
    }
    // instance() is null until a backend has loaded, so the check above must come first.
    QNetworkInformation* information = QNetworkInformation::instance();
    qCDebug(lcReachability) << "reachability backend" << information->backendName();
    return std::make_unique<QtReachabilitySource>(information);
}

#pragma once

#include <QObject>

#include <memory>

class ReachabilitySource;

// Publishes whether the machine is online, from Qt's reachability backend
// (QNetworkInformation) or another ReachabilitySource. No backend, or an Unknown reachability, counts as online, so
// Quibly never refuses a request because it cannot tell. Lives on the main thread.
class NetworkService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)

public:
    enum class Monitoring {
        system, // follow QNetworkInformation
        manual, // only handlePathUpdate changes the state (tests)
    };

    // The process-wide instance, created (and monitoring) on first use.
    static NetworkService& shared();
    // Replaces the process-wide instance (tests); nullptr makes the next shared() create one.
    static void installShared(std::unique_ptr<NetworkService> service);

    explicit NetworkService(Monitoring monitoring = Monitoring::system, QObject* parent = nullptr);
    // Follows `source`; nullptr stays connected, as when no backend loads.
    explicit NetworkService(std::unique_ptr<ReachabilitySource> source, QObject* parent = nullptr);
    ~NetworkService() override;

    // True from creation until the first update says otherwise.
    bool isConnected() const { return m_isConnected; }

    // One update of the network path: stores and publishes it (also when unchanged) and
    // writes the online/offline log line. The system monitor feeds it; tests call it.
    void handlePathUpdate(bool satisfied);

    // Follows `source` from now on (a manual instance made before its backend was wanted,
    // as at start-up); its current state comes as the first update.
    void startMonitoring(std::unique_ptr<ReachabilitySource> source);

signals:
    void isConnectedChanged(bool isConnected);

private:
    std::unique_ptr<ReachabilitySource> m_source;
    bool m_isConnected = true;
};

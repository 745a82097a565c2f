#pragma once

#include <QNetworkInformation>
#include <QObject>

#include <memory>

// Where NetworkService hears whether the machine has a network path: Qt's reachability
// backend (QNetworkInformation) in the app. Tests bring their own source, since which
// backend loads (if any) depends on the machine.
class ReachabilitySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ReachabilitySource() override = default;

    virtual QNetworkInformation::Reachability reachability() const = 0;

    // Qt's reachability backend, or nullptr when none loads on this machine.
    static std::unique_ptr<ReachabilitySource> system();

signals:
    void reachabilityChanged(QNetworkInformation::Reachability reachability);
};

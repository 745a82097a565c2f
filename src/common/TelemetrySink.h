#pragma once

#include <QJsonObject>

// Where the analytics and crash-report records end up. The services hand over one record at a
// time and never learn whether it was stored: a sink must return quickly and never throw.
class TelemetrySink {
public:
    virtual ~TelemetrySink() = default;
    virtual void write(const QJsonObject& record) = 0;
};

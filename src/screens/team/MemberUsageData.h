#pragma once

#include <QString>
#include <QUuid>

// One member's entry of the team usage chart.
struct MemberUsageData {
    // Fresh on every derivation: it only tells the chart's entries apart.
    QUuid id;
    // The part of the e-mail the chart shows as the member's category.
    QString name;
    QString email;
    qint64 usageCount = 0;
    bool isAdmin = false;
};

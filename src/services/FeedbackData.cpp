#include "services/FeedbackData.h"

QString displayName(FeedbackType type)
{
    switch (type) {
    case FeedbackType::feedback:
        return QStringLiteral("フィードバック");
    case FeedbackType::inquiry:
        return QStringLiteral("お問い合わせ");
    }
    return {};
}

cloud::ValueMap FeedbackData::toDictionary() const
{
    return {
        { QStringLiteral("feedbackId"), feedbackId },
        { QStringLiteral("userId"), userId },
        { QStringLiteral("userEmail"), userEmail },
        { QStringLiteral("type"), toRaw(type) },
        { QStringLiteral("content"), content },
        { QStringLiteral("appVersion"), appVersion },
        { QStringLiteral("osVersion"), osVersion },
        { QStringLiteral("status"), toRaw(status) },
        { QStringLiteral("createdAt"), cloud::Value(cloud::Timestamp { createdAt }) },
    };
}

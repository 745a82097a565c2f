/*
 * Turns one feedback record into the map that is stored for it, and gives each feedback type its
 * display text.
 */
#include "services/FeedbackData.h"

#include "cloud/DocumentFields.h"

namespace {
using FeedbackKey = cloud::DocumentFields::Feedback;
}

QString displayName(FeedbackType type)
{
    switch (type) {
    case FeedbackType::feedback:
        return QStringLiteral("フィードバック");
    case FeedbackType::inquiry:
        return QStringLiteral("お問い合わせ");
    }
    // Reached only by a value outside the enumerators, which gets an empty text.
    return {};
}

cloud::ValueMap FeedbackData::toDictionary() const
{
    // Enums go through toRaw, so renaming an enumerator leaves stored documents readable.
    return {
        { FeedbackKey::feedbackId, feedbackId },
        { FeedbackKey::userId, userId },
        { FeedbackKey::userEmail, userEmail },
        { FeedbackKey::type, toRaw(type) },
        { FeedbackKey::content, content },
        { FeedbackKey::appVersion, appVersion },
        { FeedbackKey::osVersion, osVersion },
        { FeedbackKey::status, toRaw(status) },
        { FeedbackKey::createdAt, cloud::Value(cloud::Timestamp { createdAt }) },
    };
}

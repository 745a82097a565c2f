#pragma once

#include "cloud/Value.h"
#include "common/RawEnum.h"

#include <QDateTime>
#include <QString>

// What a person sends from the feedback tab.
enum class FeedbackType { feedback, inquiry };

template <> struct RawValues<FeedbackType> {
    static constexpr std::array<std::pair<FeedbackType, std::string_view>, 2> table { {
        { FeedbackType::feedback, "feedback" },
        { FeedbackType::inquiry, "inquiry" },
    } };
};

// The Japanese name shown in the feedback tab and in the success log line.
QString displayName(FeedbackType type);

// How far a feedback document has been handled. The app itself only ever writes `new_`
// ("new" is a C++ keyword; the stored raw value is "new").
enum class FeedbackStatus { new_, read, resolved };

template <> struct RawValues<FeedbackStatus> {
    static constexpr std::array<std::pair<FeedbackStatus, std::string_view>, 3> table { {
        { FeedbackStatus::new_, "new" },
        { FeedbackStatus::read, "read" },
        { FeedbackStatus::resolved, "resolved" },
    } };
};

// One document of the "feedbacks" collection; the document id is `feedbackId`.
struct FeedbackData {
    QString feedbackId;
    QString userId;
    QString userEmail;
    FeedbackType type = FeedbackType::feedback;
    QString content;
    QString appVersion;
    QString osVersion;
    FeedbackStatus status = FeedbackStatus::new_;
    QDateTime createdAt;

    // The whole document: exactly the nine keys, enums by raw value, the date as a timestamp.
    cloud::ValueMap toDictionary() const;
};

/*
 * Ties each analytics event to the snake_case text under which it is stored. Callers pass the
 * enumerator, and AnalyticsService turns it into text with toRaw only when it builds a record, so
 * the spelling of a name is kept in this one table.
 */
#pragma once

#include "common/RawEnum.h"

// The vocabulary of analytics events. Only some are logged today; the rest are kept so the
// analytics store sees one fixed list of names.
enum class AnalyticsEvent {
    appLaunch,
    appTerminate,
    login,
    logout,
    signUp,
    replyGenerated,
    toneChanged,
    languageChanged,
    doubleTapDetected,
    settingsOpened,
    feedbackSubmitted,
    teamJoined,
    teamCreated,
    invitationSent,
    errorOccurred,
    onboardingStarted,
    onboardingCompleted,
    onboardingStepCompleted,
    permissionRequested,
};

template <> struct RawValues<AnalyticsEvent> {
    // The size is written out and must grow with the enum. With more pairs than 19 the code does
    // not compile, but with fewer the array is silently filled up with value-initialised pairs,
    // that is appLaunch (enumerator 0) with an empty name. A new event therefore needs its
    // enumerator, its pair and the new size together.
    static constexpr std::array<std::pair<AnalyticsEvent, std::string_view>, 19> table { {
        { AnalyticsEvent::appLaunch, "app_launch" },
        { AnalyticsEvent::appTerminate, "app_terminate" },
        { AnalyticsEvent::login, "login" },
        { AnalyticsEvent::logout, "logout" },
        { AnalyticsEvent::signUp, "sign_up" },
        { AnalyticsEvent::replyGenerated, "reply_generated" },
        { AnalyticsEvent::toneChanged, "tone_changed" },
        { AnalyticsEvent::languageChanged, "language_changed" },
        { AnalyticsEvent::doubleTapDetected, "double_tap_detected" },
        { AnalyticsEvent::settingsOpened, "settings_opened" },
        { AnalyticsEvent::feedbackSubmitted, "feedback_submitted" },
        { AnalyticsEvent::teamJoined, "team_joined" },
        { AnalyticsEvent::teamCreated, "team_created" },
        { AnalyticsEvent::invitationSent, "invitation_sent" },
        { AnalyticsEvent::errorOccurred, "error_occurred" },
        { AnalyticsEvent::onboardingStarted, "onboarding_started" },
        { AnalyticsEvent::onboardingCompleted, "onboarding_completed" },
        { AnalyticsEvent::onboardingStepCompleted, "onboarding_step_completed" },
        { AnalyticsEvent::permissionRequested, "permission_requested" },
    } };
};

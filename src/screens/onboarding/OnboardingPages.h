#pragma once

class OnboardingEmblem;
class QWidget;

// The four pages of the onboarding sheet. Each page reports the parts the sheet animates.
namespace OnboardingPages {

struct Page {
    QWidget* widget = nullptr;
    OnboardingEmblem* emblem = nullptr; // null on the three-steps page
    // The welcome page's entrance: the title block rises and fades in, the apps block fades in.
    QWidget* titleBlock = nullptr;
    QWidget* appsBlock = nullptr;
};

Page welcome(QWidget* parent);
Page triggerKey(QWidget* parent);
Page threeSteps(QWidget* parent);
Page ready(QWidget* parent);

} // namespace OnboardingPages

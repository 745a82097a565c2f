#pragma once

// The state of the shortcut demo, advanced by 0.1-second ticks. Pure: the view owns the timer
// and draws whatever this holds, so the timeline can be checked tick by tick without a clock.
class ShortcutDemoModel final {
public:
    static constexpr double tickSeconds = 0.1;
    static constexpr double animationDuration = 6.0;

    // Scene shown: 0 none, 1 selection, 2 double tap, 3 AI reply.
    int currentStep = 0;
    bool showSelection = false;
    bool keyPressed = false;
    int tapCount = 0;
    bool showAIResponse = false;
    bool showCopied = false;
    double typingProgress = 0.0;
    // A running sum of tick lengths, so that a bound may be crossed one tick away from its
    // decimal value (the sum after 60 ticks is just below 6.0).
    double animationTime = 0.0;

    // Starts from time 0 with everything cleared; false (and no change) when already running.
    bool start();
    // The picture stays as it is; the next start clears it.
    void stop();
    // One timer tick; ignored while stopped.
    void tick();

    void advanceDemoAnimation();
    void resetDemoState();

    // How many characters of a reply of `length` characters the bubble shows.
    int visibleReplyLength(int length) const;

private:
    bool m_isAnimating = false;
};

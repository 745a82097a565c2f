/*
 * Computes the state of a looping shortcut demonstration from elapsed time. start resets the
 * state, and the caller then drives it with tick, which adds a fixed step and derives the picture
 * from the fraction of the loop completed. Ticks while stopped do nothing.
 */
#include "screens/settings/shortcuts/ShortcutDemoModel.h"

#include <algorithm>

bool ShortcutDemoModel::start()
{
    // A second start leaves the running loop undisturbed.
    if (m_isAnimating)
        return false;
    m_isAnimating = true;
    animationTime = 0.0;
    resetDemoState();
    return true;
}

void ShortcutDemoModel::stop()
{
    // The last picture stays in place; the next start clears it.
    m_isAnimating = false;
}

void ShortcutDemoModel::tick()
{
    if (m_isAnimating)
        advanceDemoAnimation();
}

void ShortcutDemoModel::advanceDemoAnimation()
{
    animationTime += tickSeconds;
    if (animationTime >= animationDuration) {
        animationTime = 0.0;
        // The first scene leaves keyPressed, tapCount and typingProgress alone, so it depends on
        // this reset to clear them.
        resetDemoState();
    }
    const double p = animationTime / animationDuration;

    if (p < 0.25) {
        currentStep = 1;
        showSelection = true;
        showAIResponse = false;
        showCopied = false;
    } else if (p < 0.5) {
        currentStep = 2;
        // m runs from 0 to 1 through the scene: two presses, each lighting one dot.
        const double m = (p - 0.25) * 4.0;
        // Each dot lights halfway through its press: p = 0.3125 gives m = 0.25, key down with one
        // dot; p = 0.4125 gives m = 0.65, key down with two.
        if (m < 0.4) {
            keyPressed = m > 0.1 && m < 0.3;
            tapCount = m > 0.2 ? 1 : 0;
        } else {
            keyPressed = m > 0.5 && m < 0.7;
            tapCount = m > 0.6 ? 2 : 1;
        }
    } else if (p < 0.9) {
        currentStep = 3;
        keyPressed = false;
        showAIResponse = true;
        // Typing runs from p = 0.5 to 0.8, so 0.65 is half the reply; min holds it at 1
        // afterwards.
        typingProgress = std::min(1.0, (p - 0.5) / 0.3);
        if (p > 0.7)
            showCopied = true;
    }
    // From 0.9 on the last picture holds until the loop restarts.
}

void ShortcutDemoModel::resetDemoState()
{
    currentStep = 0;
    showSelection = false;
    keyPressed = false;
    tapCount = 0;
    showAIResponse = false;
    showCopied = false;
    typingProgress = 0.0;
}

// Fractions are cut off: 30 characters at 0.55 show 16. `length` must not be negative, as
// std::clamp needs ordered bounds.
int ShortcutDemoModel::visibleReplyLength(int length) const
{
    return std::clamp(static_cast<int>(length * typingProgress), 0, length);
}

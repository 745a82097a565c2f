/*
 * Turns key transitions into a modifier flags word. One set of pressed keys serves modifiers and
 * other keys alike, and a counter per flag bit tracks how many keys hold it. Callers offer a key
 * to handleKey first and to handleOtherKey if that returns nothing.
 */
#include "platform/x11/ModifierKeyDecoder.h"

#include "platform/ModifierMonitor.h"

#include <bit>

void ModifierKeyDecoder::setKeyFlag(int keycode, std::uint32_t flag)
{
    if (keycode >= 0 && keycode < keycodeCount)
        m_keyFlag[static_cast<size_t>(keycode)] = flag;
}

void ModifierKeyDecoder::clearKeymap()
{
    // Counts made under the old table would not match releases under the new one, so they go too.
    // The Caps Lock state stays.
    m_keyFlag.fill(0);
    releaseAll();
}

void ModifierKeyDecoder::releaseAll()
{
    m_down.reset();
    m_heldCount.fill(0);
}

int ModifierKeyDecoder::bitIndex(std::uint32_t flag)
{
    // A flag of 0 would give 32, one past the counters; handleKey returns before that.
    return std::countr_zero(flag);
}

std::optional<std::uint32_t> ModifierKeyDecoder::handleKey(int keycode, bool pressed)
{
    if (keycode < 0 || keycode >= keycodeCount)
        return std::nullopt;
    const auto index = static_cast<size_t>(keycode);
    const std::uint32_t flag = m_keyFlag[index];
    // Dropping repeated transitions also keeps the counter from falling below 0. An unmapped key
    // leaves m_down untouched, so handleOtherKey can still see its change.
    if (flag == 0 || m_down.test(index) == pressed)
        return std::nullopt;
    m_down.set(index, pressed);
    if (flag == ModifierFlag::capsLock) {
        if (!pressed)
            return std::nullopt;
        m_capsLocked = !m_capsLocked;
        return flags();
    }
    // With both Control keys down the count is 2; releasing one leaves 1, so the flag stays set.
    auto& count = m_heldCount[static_cast<size_t>(bitIndex(flag))];
    count = pressed ? count + 1 : count - 1;
    return flags();
}

bool ModifierKeyDecoder::handleOtherKey(int keycode, bool pressed)
{
    if (keycode < 0 || keycode >= keycodeCount)
        return false;
    const auto index = static_cast<size_t>(keycode);
    if (m_keyFlag[index] != 0 || m_down.test(index) == pressed)
        return false;
    m_down.set(index, pressed);
    return pressed;
}

std::uint32_t ModifierKeyDecoder::flags() const
{
    std::uint32_t result = m_capsLocked ? ModifierFlag::capsLock : 0;
    for (size_t bit = 0; bit < m_heldCount.size(); ++bit) {
        if (m_heldCount[bit] > 0)
            result |= 1u << bit;
    }
    return result;
}

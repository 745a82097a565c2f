#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

// Keeps the modifier state from raw key presses and releases (raw events carry no
// modifier state of their own), and which other keys are down so that a held key's repeats
// are told from new presses. Knows which keycode is which modifier through the table the
// keyboard mapping fills in; knows nothing of X11 itself.
class ModifierKeyDecoder final {
public:
    static constexpr int keycodeCount = 256;

    // `flag` is one ModifierFlag, or 0 for a key that is no modifier.
    void setKeyFlag(int keycode, std::uint32_t flag);
    void clearKeymap();
    // Forgets which keys are down (after the keymap changed or the source restarted).
    void releaseAll();

    // Returns the new flags word when the key changed the modifier state, nothing
    // otherwise: non-modifier keys, a press of a key already down, a release of a key
    // already up (xdotool can send a release twice). Caps Lock toggles its bit on press,
    // as a locking key does, and emits nothing on release.
    std::optional<std::uint32_t> handleKey(int keycode, bool pressed);
    // For a key that is no modifier: true on its press, false on its release and on presses
    // while it is already down (a held key's repeats). Always false for modifier keys.
    bool handleOtherKey(int keycode, bool pressed);

    std::uint32_t flags() const;

private:
    static int bitIndex(std::uint32_t flag);

    std::array<std::uint32_t, keycodeCount> m_keyFlag {};
    std::bitset<keycodeCount> m_down;
    // How many keys hold each bit (left and right Control both count).
    std::array<std::uint8_t, 32> m_heldCount {};
    bool m_capsLocked = false;
};

#pragma once

#include "common/RawEnum.h"

#include <cstdint>

// The modifier whose double tap starts a reply. Known to the detector as
// DoubleTapService::TriggerKey; it lives here because settings and screens need it too.
enum class TriggerKey { control, option, command, shift, fn };

template <> struct RawValues<TriggerKey> {
    static constexpr std::array<std::pair<TriggerKey, std::string_view>, 5> table { {
        { TriggerKey::control, "Control" },
        { TriggerKey::option, "Option" },
        { TriggerKey::command, "Command" },
        { TriggerKey::shift, "Shift" },
        { TriggerKey::fn, "Fn" },
    } };
};

// Modifier flag bits as the detector sees them (the same bit values the stored
// settings were designed around). Caps Lock (1 << 16) is never a watched flag.
namespace ModifierFlag {
inline constexpr std::uint32_t capsLock = 1u << 16;
inline constexpr std::uint32_t shift = 1u << 17;
inline constexpr std::uint32_t control = 1u << 18;
inline constexpr std::uint32_t option = 1u << 19;
inline constexpr std::uint32_t command = 1u << 20;
inline constexpr std::uint32_t function = 1u << 23;
// Watched flags in the order they are tested.
inline constexpr std::array<std::uint32_t, 5> watched { control, option, command, shift, function };
} // namespace ModifierFlag

std::uint32_t modifierFlag(TriggerKey key);

// The key name shown to people on Linux: Option is "Alt", Command is "Super".
// The stored raw value stays as it is.
QString displayKeyName(TriggerKey key);

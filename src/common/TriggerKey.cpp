/*
 * Maps a trigger key to its modifier flag bit and to the name shown to people for it.
 */
#include "common/TriggerKey.h"

std::uint32_t modifierFlag(TriggerKey key)
{
    switch (key) {
    case TriggerKey::control:
        return ModifierFlag::control;
    case TriggerKey::option:
        return ModifierFlag::option;
    case TriggerKey::command:
        return ModifierFlag::command;
    case TriggerKey::shift:
        return ModifierFlag::shift;
    case TriggerKey::fn:
        return ModifierFlag::function;
    }
    // Reached only for a value outside the enumerators: 0 has no bit set, so it matches no
    // modifier.
    return 0;
}

QString displayKeyName(TriggerKey key)
{
    switch (key) {
    case TriggerKey::option:
        return QStringLiteral("Alt");
    case TriggerKey::command:
        return QStringLiteral("Super");
    default:
        return toRaw(key);
    }
}

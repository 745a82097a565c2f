#pragma once

#include <chrono>

// Quibly's own synthetic keystrokes (the copy shortcut) reach the global key monitor like
// any other input. The sender announces them here so the monitor can skip what arrives
// from the XTEST devices meanwhile, while other XTEST input (remote desktops, xdotool)
// still counts.
namespace SyntheticKeystrokes {

void announce(std::chrono::milliseconds window = std::chrono::milliseconds(500));
bool expected();

} // namespace SyntheticKeystrokes

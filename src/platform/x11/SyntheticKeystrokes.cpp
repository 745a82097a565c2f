#include "platform/x11/SyntheticKeystrokes.h"

namespace SyntheticKeystrokes {

namespace {
std::chrono::steady_clock::time_point g_until {};
} // namespace

void announce(std::chrono::milliseconds window)
{
    g_until = std::chrono::steady_clock::now() + window;
}

bool expected()
{
    return std::chrono::steady_clock::now() < g_until;
}

} // namespace SyntheticKeystrokes

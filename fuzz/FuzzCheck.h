#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise of a decoder: libFuzzer keeps the input that made it and stops.
inline void fuzzCheck(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

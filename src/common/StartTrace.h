#pragma once

// Milestones of the start, with the milliseconds since the process began, written to stderr
// when QUIBLY_START_TRACE is set (bench/startup_time.sh prints them); nothing otherwise.
namespace StartTrace {

void mark(const char* milestone);

} // namespace StartTrace

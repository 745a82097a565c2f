/*
 * Repeats an attempt while it fails as unavailable, doubling the pause up to a ceiling, and lets
 * other failures through at once.
 */
#include "server/store/DatabaseWait.h"

#include "cloud/CloudError.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace server {

namespace {

bool unreachable(const cloud::CloudError& error)
{
    return error.code() == cloud::CloudError::unavailable;
}

QString seconds(DatabaseWait::Pause pause)
{
    return QString::number(double(pause.count()) / 1000.0, 'g', 3);
}

} // namespace

void DatabaseWait::run(const std::function<void()>& attempt) const
{
    const auto sleepFor = sleep ? sleep : [](Pause pause) { std::this_thread::sleep_for(pause); };
    const auto write = log ? log : [](const QString& line) {
        std::fprintf(stderr, "%s\n", qPrintable(line));
        std::fflush(stderr);
    };
    Pause waited { 0 };
    Pause pause = firstPause;
    for (;;) {
        try {
            attempt();
            return;
        } catch (const cloud::CloudError& error) {
            // Checked before sleeping, so the pauses never exceed the budget; time spent in the
            // attempts is not counted. With the defaults the pauses are 0.25, 0.5, 1, 2, 4, then 5
            // s each: fifteen sum to 57.75 s, and the sixteenth failure is thrown.
            if (!unreachable(error) || waited + pause > budget)
                throw;
            write(QStringLiteral("quibly-server: the database cannot be reached yet (%1); trying again in %2 s")
                      .arg(error.localizedDescription(), seconds(pause)));
            sleepFor(pause);
            waited += pause;
            pause = std::min(pause * 2, longestPause);
        }
    }
}

} // namespace server

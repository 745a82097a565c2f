// Time to the user's selection through each way that needs no keystroke; the goal for both is
// under 50 ms.
//   build/bench/SelectionBench
// Needs DISPLAY set (Xvfb, openbox and the accessibility bus on, as scripts/test-session.sh
// prepares them) and the tests' selection helper (or SELECTION_HELPER).
#include "BenchMain.h"
#include "BenchSelectionHelper.h"
#include "platform/desktop/SelectionReaderDesktop.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

void readSelection(benchmark::State& state, bool accessible)
{
    if (!canRunSelectionHelper(state))
        return;
    SelectionHelperWindow helper = benchHelperWindow(accessible, accessible ? QString() : QStringLiteral("primary"));
    SelectionReaderDesktop reader;
    std::optional<QString> text;
    // The helper joins the accessibility bus a moment after it shows.
    const bool readable = helper.waitReady()
        && TestUtils::waitUntil(
            [&] {
                text = TestUtils::await(reader.readSelectedText());
                return text.has_value();
            },
            5000);
    if (!readable) {
        state.SkipWithError("the helper's selection cannot be read");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        text = TestUtils::await(reader.readSelectedText());
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (!text)
            state.SkipWithError("the selection went away");
    }
}

void BM_SelectionOverAtspi(benchmark::State& state)
{
    readSelection(state, true);
}
BENCHMARK(BM_SelectionOverAtspi)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// AT-SPI finds nothing first (the helper is not on the bus), then PRIMARY answers.
void BM_SelectionOverPrimary(benchmark::State& state)
{
    readSelection(state, false);
}
BENCHMARK(BM_SelectionOverPrimary)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[])
{
    return runWidgetBenchmarks(argc, argv);
}

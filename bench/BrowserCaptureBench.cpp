// A web browser in front with paragraphs of a page selected: the double tap to the request on
// the wire, and the two reads it is made of (the application's name, the selection over
// AT-SPI), each as median and 90th percentile. Goal: the double tap to the request under 50 ms.
//   bench/browser_capture.sh [build folder] [iterations]
// starts Firefox and Chromium in turn on a private display and runs this against each. By
// hand: DISPLAY with the browser's window active, the accessibility bus on, and
// BROWSER_EXPECTED set to the text the selection must give (a read that gives anything else
// fails the benchmark, so a faster read cannot hide a wrong one).
#include "BenchMain.h"
#include "ReplyRig.h"
#include "platform/desktop/SelectionReaderDesktop.h"
#include "support/GeminiServerFake.h"
#include "support/TestUtils.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct BrowserRig : ReplyRig<SelectionReaderDesktop> {
    // Every request fails at once: the road ends right after the request, as in CaptureBench.
    BrowserRig()
        : ReplyRig(GeminiServerFake::Response::apiError(400, QStringLiteral("bench")))
    {
    }
};

QString expectedText()
{
    return qEnvironmentVariable("BROWSER_EXPECTED");
}

// False, with the benchmark skipped, when the browser's selection does not read as expected
// over AT-SPI or PRIMARY in time: a browser builds its accessible tree a while after
// its window shows. With `required` false it only waits (the double tap has the copy fallback).
bool selectionReadable(benchmark::State& state, SelectionReaderDesktop& reader, bool required = true)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || expectedText().isEmpty()) {
        state.SkipWithError("run through bench/browser_capture.sh (see the top of this file)");
        return false;
    }
    std::optional<QString> text;
    const bool readable = TestUtils::waitUntil(
        [&] {
            text = TestUtils::await(reader.readSelectedText());
            return text == expectedText();
        },
        required ? 60000 : 15000);
    if (!readable) {
        const QString seen = text ? *text : QStringLiteral("(nothing)");
        std::fprintf(stderr, "selection read without keystrokes: %s\n", qPrintable(seen));
        if (required)
            state.SkipWithError("the browser's selection does not read as expected");
    }
    return readable || !required;
}

void reportSpread(benchmark::State& state, std::vector<double> samplesMs)
{
    if (samplesMs.empty())
        return;
    std::sort(samplesMs.begin(), samplesMs.end());
    state.counters["median_ms"] = samplesMs[samplesMs.size() / 2];
    state.counters["p90_ms"] = samplesMs[std::min(samplesMs.size() - 1, samplesMs.size() * 9 / 10)];
    state.counters["max_ms"] = samplesMs.back();
}

void BM_BrowserDoubleTapToRequest(benchmark::State& state)
{
    BrowserRig rig;
    if (!selectionReadable(state, rig.selection, false))
        return;
    std::vector<double> samples;
    for (auto _ : state) {
        rig.server.clearRequests();
        const qint64 requestAt = rig.timedDoubleTap().requestAt;
        if (requestAt < 0) {
            state.SkipWithError("no request reached the service");
            break;
        }
        const auto requests = rig.server.requests();
        // The body is JSON: its first line is enough to tell the selection arrived.
        const QByteArray firstLine = expectedText().section(QLatin1Char('\n'), 0, 0).toUtf8();
        if (requests.isEmpty() || !requests.constLast().body.contains(firstLine)) {
            state.SkipWithError("the request does not carry the browser's selection");
            break;
        }
        state.SetIterationTime(static_cast<double>(requestAt) / 1e9);
        samples.push_back(static_cast<double>(requestAt) / 1e6);
    }
    reportSpread(state, samples);
}
BENCHMARK(BM_BrowserDoubleTapToRequest)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

template <typename Read> void timeRead(benchmark::State& state, Read read)
{
    SelectionReaderDesktop reader;
    if (!selectionReadable(state, reader))
        return;
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!read(reader)) {
            state.SkipWithError("the read gave nothing or something else");
            break;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    reportSpread(state, samples);
}

void BM_BrowserApplicationName(benchmark::State& state)
{
    timeRead(state,
        [](SelectionReaderDesktop& reader) { return !TestUtils::await(reader.frontmostApplicationName()).isEmpty(); });
}
BENCHMARK(BM_BrowserApplicationName)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_BrowserSelectedText(benchmark::State& state)
{
    timeRead(state,
        [](SelectionReaderDesktop& reader) { return TestUtils::await(reader.readSelectedText()) == expectedText(); });
}
BENCHMARK(BM_BrowserSelectedText)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    return runWidgetBenchmarks(argc, argv);
}

// The copy road and its neighbours on a real X display, from the double-tap handler to the
// request on the wire, one benchmark per capture step:
//   AT-SPI (the helper window on the accessibility bus)      goal: under 50 ms
//   PRIMARY (the helper off the bus, its PRIMARY set)          goal: under 50 ms
//   copy keystroke (off the bus, no PRIMARY: Ctrl+C and the wait for the new owner)
//                                                              goal: the application's own copy time
// and the longest UI stall while the user's clipboard is kept before the copy, with a
// 4000x4000 image on the clipboard (goal: no stall over 50 ms).
//   build/bench/CaptureBench
// Needs DISPLAY set (Xvfb, openbox and the accessibility bus on, as scripts/test-session.sh
// prepares them) and the tests' selection helper (or SELECTION_HELPER).
#include "BenchMain.h"
#include "BenchSelectionHelper.h"
#include "ReplyRig.h"
#include "app/reply/ClipboardCopyCapture.h"
#include "platform/desktop/SelectionReaderDesktop.h"
#include "support/GeminiServerFake.h"
#include "support/TestUtils.h"
#include "support/UiStall.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

namespace {

// The reply road with the desktop's own selection reader and clipboard capture; the service is
// the loopback fake, which fails every request so that the clipboard is put back each time.
struct CaptureRig : ReplyRig<SelectionReaderDesktop> {
    CaptureRig()
        : ReplyRig(GeminiServerFake::Response::apiError(400, QStringLiteral("bench")))
    {
    }
};

void doubleTapToRequest(benchmark::State& state, bool accessible, const QString& options)
{
    if (!canRunSelectionHelper(state))
        return;
    SelectionHelperWindow helper = benchHelperWindow(accessible, options);
    if (!helper.waitReady(15000)) {
        state.SkipWithError("the helper did not start");
        return;
    }
    CaptureRig rig;
    // The helper joins the accessibility bus a moment after it shows.
    if (accessible
        && !TestUtils::waitUntil(
            [&] { return TestUtils::await(rig.selection.readSelectedText()).has_value(); }, 8000)) {
        state.SkipWithError("the helper's selection cannot be read over AT-SPI");
        return;
    }
    for (auto _ : state) {
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user had"));
        rig.server.clearRequests();
        const qint64 requestAt = rig.timedDoubleTap().requestAt;
        if (requestAt < 0) {
            state.SkipWithError("no request reached the service");
            break;
        }
        state.SetIterationTime(static_cast<double>(requestAt) / 1e9);
        // Applications that stamp their copies refuse one too soon after the clipboard moved.
        TestUtils::pause(50);
    }
}

void BM_DoubleTapToRequestOverAtspi(benchmark::State& state)
{
    doubleTapToRequest(state, true, QString());
}
BENCHMARK(BM_DoubleTapToRequestOverAtspi)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_DoubleTapToRequestOverPrimary(benchmark::State& state)
{
    doubleTapToRequest(state, false, QStringLiteral("primary"));
}
BENCHMARK(BM_DoubleTapToRequestOverPrimary)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_DoubleTapToRequestOverCopyKeystroke(benchmark::State& state)
{
    doubleTapToRequest(state, false, QString());
}
BENCHMARK(BM_DoubleTapToRequestOverCopyKeystroke)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Keeping the user's clipboard while a 4000x4000 image is on it: the iteration time is the
// keeping's length, the counter "longest_stall_ms" the longest the UI thread went unserved.
void keepWithLargeImage(benchmark::State& state, const QString& option)
{
    if (!canRunSelectionHelper(state))
        return;
    SelectionHelperWindow helper = benchHelperWindow(false, option);
    if (!helper.waitReady(15000)) {
        state.SkipWithError("the helper did not start");
        return;
    }
    ClipboardCopyCapture capture(QGuiApplication::clipboard());
    qint64 longest = 0;
    for (auto _ : state) {
        const QString marker = ClipboardCopyCapture::makeMarker();
        QElapsedTimer timer;
        timer.start();
        longest = std::max(longest, UiStall::longestWhile([&] { return capture.keepPreviousContent(marker); }));
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        // Nothing was copied: the kept content is let go without touching the clipboard.
        capture.restorePreviousContent(marker);
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
}

void BM_KeepClipboardWithImageConvertedOnRequest(benchmark::State& state)
{
    keepWithLargeImage(state, QStringLiteral("clipboard-image"));
}
BENCHMARK(BM_KeepClipboardWithImageConvertedOnRequest)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_KeepClipboardWithReadyPng(benchmark::State& state)
{
    keepWithLargeImage(state, QStringLiteral("clipboard-png"));
}
BENCHMARK(BM_KeepClipboardWithReadyPng)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    return runWidgetBenchmarks(argc, argv);
}

// Cost of the global-key path and the time from a double tap to the selected text.
//   build/bench/KeysBench                         the decoder and detector only
//   With DISPLAY set (Xvfb, openbox and the accessibility bus on, as scripts/test-session.sh
//   prepares them) it also times the AT-SPI path against the tests' helper window.
#include "BenchMain.h"
#include "app/trigger/DoubleTapService.h"
#include "platform/desktop/AtspiSelectionReader.h"
#include "platform/x11/ModifierKeyDecoder.h"
#include "platform/x11/ModifierMonitorX11.h"
#include "support/TestUtils.h"
#include "support/fakes/ModifierMonitorFake.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

// Xlib's macros clash with other headers: include it last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Every reading moves time on, so the detector walks through all of its states.
class SteppingClock final : public DoubleTapService::Clock {
public:
    // The first reading gives 120 ms, the second 240 ms. The method is const, hence the mutable
    // member.
    std::chrono::nanoseconds now() const override
    {
        m_now += std::chrono::milliseconds(120);
        return m_now;
    }
    // Ignores the delay and runs the function at once on the caller's stack, so the timed loop
    // needs no event loop.
    void singleShot(std::chrono::milliseconds, QObject*, std::function<void()> fn) override { fn(); }

private:
    mutable std::chrono::nanoseconds m_now {};
};

void BM_RawKeyThroughDecoderAndDetector(benchmark::State& state)
{
    constexpr int control = 37;
    constexpr int shift = 50;
    constexpr int letter = 38;
    ModifierKeyDecoder decoder;
    decoder.setKeyFlag(control, ModifierFlag::control);
    decoder.setKeyFlag(shift, ModifierFlag::shift);
    ModifierMonitorFake monitor;
    DoubleTapService service(&monitor, std::make_unique<SteppingClock>());
    int64_t fires = 0;
    service.onDoubleTap = [&] { ++fires; };
    service.startMonitoring();
    // Read in pairs, press then release: taps of control, the letter, shift and control. The
    // length is even, so presses stay on even indexes after wrapping, and the last control tap is
    // followed directly by the first one of the next round.
    const int keys[] = { control, control, letter, letter, shift, shift, control, control };
    size_t i = 0;
    for (auto _ : state) {
        const int key = keys[i % std::size(keys)];
        const bool pressed = (i % 2) == 0;
        // Only a key event for which the decoder returns flags goes on to the detector.
        if (const auto flags = decoder.handleKey(key, pressed))
            monitor.sendFlags(*flags);
        ++i;
    }
    state.counters["fires"] = static_cast<double>(fires);
}
BENCHMARK(BM_RawKeyThroughDecoderAndDetector);

// An empty variable counts as unset. The fallback starts from the program's own folder, so the
// working directory does not matter.
QString helperPath()
{
    const QString fromEnv = qEnvironmentVariable("SELECTION_HELPER");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/selection_helper");
}

// The key code is looked up because it depends on the server's keyboard map. XFlush sends the two
// events now; without it they could stay in Xlib's buffer while the benchmark waits for their
// effect.
void tapControl(Display* display)
{
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeKeyEvent(display, control, True, 0);
    XTestFakeKeyEvent(display, control, False, 0);
    XFlush(display);
}

void BM_DoubleTapToTextOverAtspi(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run inside dbus-run-session with Xvfb (scripts/test-session.sh)");
        return;
    }
    if (!QFileInfo::exists(helperPath())) {
        state.SkipWithError("selection_helper not built (or set SELECTION_HELPER)");
        return;
    }
    QProcess helper;
    helper.start(
        helperPath(), { QStringLiteral("benchmark the selected words here"), QStringLiteral("selected words") });
    // Output is gathered across reads, since "ready" may arrive in pieces.
    QByteArray output;
    const bool ready = TestUtils::waitUntil(
        [&] {
            output += helper.readAllStandardOutput();
            return output.contains("ready");
        },
        10000);
    AtspiSelectionReader reader;
    std::optional<QString> warm;
    // Retries until a first read succeeds, so the time until the window becomes readable stays out
    // of the measurements.
    TestUtils::waitUntil(
        [&] {
            warm = TestUtils::await(reader.readSelectedText());
            return warm.has_value();
        },
        5000);
    if (!ready || !warm) {
        state.SkipWithError("helper window not readable over AT-SPI (accessibility bus off?)");
        return;
    }

    ModifierMonitorX11 monitor;
    DoubleTapService service(&monitor);
    std::optional<QString> captured;
    QElapsedTimer sinceTap;
    service.onDoubleTap = [&] {
        // Puts the read off to the next turn of the event loop, so the double-tap handler returns
        // first.
        QTimer::singleShot(0, &service, [&] {
            // Reader and result are parameters, not captures: a coroutine keeps its parameters in
            // its own frame, but captures live in the lambda object, which is gone after this
            // statement while the read may still be suspended.
            [](AtspiSelectionReader& r, std::optional<QString>& out) -> QCoro::Task<> {
                out = co_await r.readSelectedText();
            }(reader, captured);
        });
    };
    service.startMonitoring();
    Display* display = XOpenDisplay(nullptr);
    for (auto _ : state) {
        // Cleared each pass, or the wait below would end at once on the previous text.
        captured.reset();
        tapControl(display);
        // The condition never holds, so this is a plain 30 ms gap between the two taps.
        TestUtils::waitUntil([] { return false; }, 30);
        // The clock starts just before the second tap, the one that completes the gesture. The gap
        // and the wait after the measurement are not counted: 12,000,000 ns is recorded as 0.012 s
        // and shown as 12 ms.
        sinceTap.start();
        tapControl(display);
        TestUtils::waitUntil([&] { return captured.has_value(); }, 3000);
        state.SetIterationTime(static_cast<double>(sinceTap.nsecsElapsed()) / 1e9);
        // Gives the service up to two seconds to finish this double tap before the next pass sends
        // new ones.
        TestUtils::waitUntil([&] { return !service.isProcessing(); }, 2000);
    }
    XCloseDisplay(display);
    helper.kill();
    helper.waitForFinished(2000);
}
BENCHMARK(BM_DoubleTapToTextOverAtspi)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[])
{
    // Without a display the decoder benchmark still runs, and the AT-SPI one skips itself.
    return runWidgetBenchmarks(argc, argv);
}

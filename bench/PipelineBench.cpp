// Time through Quibly's own reply road, with the slow parts outside it taken away: the
// selection comes from a fake reader (the AT-SPI read itself is measured in KeysBench) and
// the Gemini service is the loopback fake, answering at once.
//   leg 1: double tap -> the request reaches the service
//   leg 2: the service's answer -> the reply is on the clipboard
// Goal on a developer machine: well under 50 ms each way.

#include "BenchMain.h"
#include "ReplyRig.h"
#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/gemini/GeminiService.h"
#include "app/network/NetworkService.h"
#include "app/reply/ClipboardCopyCapture.h"
#include "app/reply/FloatingToastService.h"
#include "common/LocalizationService.h"
#include "support/fakes/ModifierMonitorFake.h"
#include "support/fakes/NotifierFake.h"
#include "support/fakes/SelectionReaderFake.h"
#include "support/fakes/SoundPlayerFake.h"

#include "support/AppStateTestSupport.h"
#include "support/GeminiServerFake.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

struct PipelineRig : ReplyRig<SelectionReaderFake> {
    PipelineRig()
        : ReplyRig(GeminiServerFake::Response::reply(QStringLiteral("はい、問題ありません。")))
    {
    }

    void prepareSelection()
    {
        selection.selectedText = QStringLiteral("明日の会議は10時からでよろしいですか？");
        selection.applicationName = QStringLiteral("Mail");
    }
};

void BM_DoubleTapToRequestAndAnswerToClipboard(benchmark::State& benchState)
{
    PipelineRig rig;
    double toRequestMs = 0;
    double toClipboardMs = 0;
    for (auto _ : benchState) {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        rig.prepareSelection();
        const auto tap = rig.timedDoubleTap();
        if (tap.requestAt < 0 || QGuiApplication::clipboard()->text() == QStringLiteral("before")) {
            benchState.SkipWithError("the reply did not reach the clipboard");
            break;
        }
        benchState.SetIterationTime(static_cast<double>(tap.doneAt) / 1e9);
        toRequestMs += static_cast<double>(tap.requestAt) / 1e6;
        toClipboardMs += static_cast<double>(tap.doneAt - tap.requestAt) / 1e6;
        rig.server.clearRequests();
    }
    const auto n = static_cast<double>(std::max<benchmark::IterationCount>(benchState.iterations(), 1));
    benchState.counters["tap_to_request_ms"] = toRequestMs / n;
    benchState.counters["answer_to_clipboard_ms"] = toClipboardMs / n;
}

} // namespace

BENCHMARK(BM_DoubleTapToRequestAndAnswerToClipboard)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

int main(int argc, char* argv[])
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}

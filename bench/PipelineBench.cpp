// Time through Quibly's own reply road, with the slow parts outside it taken away: the
// selection comes from a fake reader (the AT-SPI read itself is measured in KeysBench) and
// the Gemini service is the loopback fake, answering at once.
//   leg 1: double tap -> the request reaches the service
//   leg 2: the service's answer -> the reply is on the clipboard
// Goal on a developer machine: well under 50 ms each way.
//
// The reply's use is counted by the real user service and usage counter, on an in-memory
// backend behind a fault injector that plays the Quibly server: quiet (answers at once), down
// (every write fails as the remote client reports a refused connection, after the 1.6 s it took
// to give up on one) and hanging (accepts and never answers). Leg 2 must not move with it.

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

#include "services/UserService.h"
#include "support/AppStateTestSupport.h"
#include "support/GeminiServerFake.h"
#include "support/TestUtils.h"
#include "support/services/UserTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

enum class Server { quiet, down, hanging };

struct PipelineRig : ReplyRig<SelectionReaderFake> {
    explicit PipelineRig(Server server)
        : ReplyRig(GeminiServerFake::Response::reply(QStringLiteral("はい、問題ありません。")))
    {
        users.initialize();
        cloud.createAccountSignedIn(QStringLiteral("bench@example.com"), QStringLiteral("password-1"));
        TestUtils::waitUntil([&] { return users.currentUserData().has_value(); });
        // The waiting uses are sent again only by the next reply, as the quiet road sends them.
        users.usageCounter().setRetryWaits({ std::chrono::hours(1), std::chrono::hours(1) });
        switch (server) {
        case Server::quiet:
            break;
        case Server::down:
            cloud.faults().setDelay(cloud::CloudCall::commit, 1600ms);
            cloud.faults().failNext(cloud::CloudCall::commit, 1000000,
                cloud::CloudError::database(cloud::CloudError::unavailable, QStringLiteral("Connection refused")));
            break;
        case Server::hanging:
            cloud.faults().setDelay(cloud::CloudCall::commit, std::chrono::hours(1));
            break;
        }
        accounts.countUsage = [this] { return users.incrementUsage(); };
    }

    TestCloud cloud;
    UserService users { cloud.services() };

    void prepareSelection()
    {
        selection.selectedText = QStringLiteral("明日の会議は10時からでよろしいですか？");
        selection.applicationName = QStringLiteral("Mail");
    }
};

void BM_DoubleTapToRequestAndAnswerToClipboard(benchmark::State& benchState)
{
    PipelineRig rig(static_cast<Server>(benchState.range(0)));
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

// Argument: 0 quiet server, 1 server down, 2 server hanging.
BENCHMARK(BM_DoubleTapToRequestAndAnswerToClipboard)
    ->ArgName("server")
    ->Arg(static_cast<int>(Server::quiet))
    ->Arg(static_cast<int>(Server::down))
    ->Arg(static_cast<int>(Server::hanging))
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char* argv[])
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}

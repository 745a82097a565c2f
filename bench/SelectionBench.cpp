// Time to the user's selection through each way that needs no keystroke; the goal for both is
// under 50 ms.
//   build/bench/SelectionBench
// Needs DISPLAY set (Xvfb, openbox and the accessibility bus on, as scripts/test-session.sh
// prepares them) and the tests' selection helper (or SELECTION_HELPER).
#include "BenchMain.h"
#include "platform/desktop/SystemSelectionReader.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

namespace {

QString helperPath()
{
    const QString fromEnv = qEnvironmentVariable("SELECTION_HELPER");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/selection_helper");
}

// The helper window in front with "selected words" selected; off the accessibility bus it is
// reachable only through its PRIMARY selection.
class Helper {
public:
    explicit Helper(bool accessible)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        if (!accessible) {
            env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
            env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        }
        m_process.setProcessEnvironment(env);
        m_process.start(helperPath(),
            { QStringLiteral("benchmark the selected words here"), QStringLiteral("selected words"),
                accessible ? QString() : QStringLiteral("primary") });
    }
    ~Helper()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool waitReady()
    {
        QByteArray output;
        return TestUtils::waitUntil(
            [&] {
                output += m_process.readAllStandardOutput();
                return output.contains("ready");
            },
            10000);
    }

private:
    QProcess m_process;
};

void readSelection(benchmark::State& state, bool accessible)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QFileInfo::exists(helperPath())) {
        state.SkipWithError("needs an X display and the selection helper (see the top of this file)");
        return;
    }
    Helper helper(accessible);
    SystemSelectionReader reader;
    std::optional<QString> text;
    // The helper joins the accessibility bus a moment after it shows.
    const bool readable = helper.waitReady() && TestUtils::waitUntil(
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

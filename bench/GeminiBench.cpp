// Prompt composition, request body and response parsing for selections of growing size.
// Goal: linear in the selection, under 5 ms for 100 KB. Run by hand:
//   build/bench/GeminiBench
#include "BenchMain.h"
#include "app/gemini/GeminiPrompt.h"
#include "app/gemini/GeminiService.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// Mixed Japanese and ASCII chat text, `bytes` of UTF-8 long.
QString selection(qsizetype bytes)
{
    const QByteArray unit = QByteArrayLiteral("明日の会議は10時からで大丈夫ですか？ Let me know if that works.\n");
    QByteArray text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes)
        text += unit;
    return QString::fromUtf8(text);
}

QByteArray responseBody(const QString& reply)
{
    const QJsonObject part { { QStringLiteral("text"), reply } };
    const QJsonObject candidate { { QStringLiteral("content"),
        QJsonObject { { QStringLiteral("parts"), QJsonArray { part } } } } };
    return QJsonDocument(QJsonObject { { QStringLiteral("candidates"), QJsonArray { candidate } } })
        .toJson(QJsonDocument::Compact);
}

void BM_PromptBodyAndParse(benchmark::State& state)
{
    const QString text = selection(state.range(0));
    // A reply as long as the selection: the worst case for parsing.
    const QByteArray response = responseBody(text);
    for (auto _ : state) {
        const QString prompt = GeminiPrompt::buildPrompt(text, QStringLiteral("matchSelected"), AppLanguage::japanese,
            QStringLiteral("太郎"), QStringLiteral("【個人指示】短く"), QStringLiteral("Slack"));
        const QByteArray body = GeminiService::buildRequestBody(prompt);
        const QString reply = GeminiService::parseResponse(response, 200);
        benchmark::DoNotOptimize(body.size());
        benchmark::DoNotOptimize(reply.size());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_PromptBodyAndParse)
    ->Arg(1 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}

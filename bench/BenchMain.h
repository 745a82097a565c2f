#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

// Runs the benchmarks named on the command line (all by default) inside the caller's Qt
// application object; returns the process's exit code.
inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// For benchmarks that need widgets or the X display: offscreen when there is no display.
inline int runWidgetBenchmarks(int& argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}

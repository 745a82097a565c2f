#pragma once

#include "support/SelectionHelperWindow.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <benchmark/benchmark.h>

// The tests' selection helper, next to the benchmarks in the build folder (or SELECTION_HELPER).
inline QString selectionHelperPath()
{
    const QString fromEnv = qEnvironmentVariable("SELECTION_HELPER");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/selection_helper");
}

// False, with the benchmark skipped, without an X display or the helper.
inline bool canRunSelectionHelper(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QFileInfo::exists(selectionHelperPath())) {
        state.SkipWithError("needs an X display and the selection helper (see the top of this file)");
        return false;
    }
    return true;
}

// The helper window in front with "selected words" selected.
inline SelectionHelperWindow benchHelperWindow(bool accessible, const QString& options = {})
{
    return SelectionHelperWindow(selectionHelperPath(), QStringLiteral("benchmark the selected words here"),
        QStringLiteral("selected words"), accessible, options);
}

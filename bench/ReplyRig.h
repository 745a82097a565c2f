#pragma once

// The app's reply road wired as start-up wires it, with the given selection reader, fakes for
// the desktop parts a benchmark does not measure, and the loopback fake Gemini service giving
// `fallback` to every request.

#include "app/AppSettings.h"
#include "app/network/NetworkService.h"
#include "support/AppStateTestSupport.h"
#include "support/ReplyDesktopFakes.h"
#include "support/TestUtils.h"
#include "support/fakes/ModifierMonitorFake.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

template <typename SelectionReaderType> struct ReplyRig : ReplyDesktopFakes<SelectionReaderType> {
    QTemporaryDir dir;
    QSettings settings { dir.filePath(QStringLiteral("Quibly.ini")), QSettings::IniFormat };
    AppSettings appSettings { dir.filePath(QStringLiteral("Quibly.ini")) };
    AccountsGatewayFake accounts;
    NetworkService network { NetworkService::Monitoring::manual };
    ModifierMonitorFake monitor;
    std::unique_ptr<AppState> state;

    explicit ReplyRig(const GeminiServerFake::Response& fallback)
    {
        AppDependencies deps;
        deps.settings = &appSettings;
        deps.environmentApiKey = QStringLiteral("bench-key");
        deps.accounts = &accounts;
        deps.network = &network;
        deps.modifierMonitor = &monitor;
        this->wire(deps, ReplyDesktopFakes<SelectionReaderType>::Retries::asConfigured);
        state = std::make_unique<AppState>(std::move(deps));
        QCoreApplication::processEvents();
        this->server.setFallback(fallback);
    }

    // One double tap, timed from its start: when the request reached the service (-1: never)
    // and when the handling ended, in nanoseconds.
    struct TimedTap {
        qint64 requestAt = -1;
        qint64 doneAt = 0;
    };
    TimedTap timedDoubleTap()
    {
        TimedTap tap;
        QElapsedTimer timer;
        const auto connection = QObject::connect(&this->server, &GeminiServerFake::requestReceived, &this->server,
            [&](int) { tap.requestAt = timer.nsecsElapsed(); });
        timer.start();
        TestUtils::await(state->handleDoubleTap());
        tap.doneAt = timer.nsecsElapsed();
        QObject::disconnect(connection);
        return tap;
    }
};

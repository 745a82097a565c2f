#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// Reads what the owner of the clipboard offers, one format ("target") at a time, without
// taking ownership and without blocking the caller's thread: an owner that answers slowly,
// or never, costs a timeout, never a frozen window.
class ClipboardTargetReader {
public:
    enum class Failure {
        // Present in results that carry data.
        none,
        // Nobody owns the clipboard.
        noOwner,
        // The owner answered that it cannot give this target.
        refused,
        // No answer (or not the whole transfer) within the timeout.
        timedOut,
        // The owner announced or sent more than the caller's budget.
        tooLarge,
        // No display, or the connection went away while waiting.
        unavailable,
    };

    struct Targets {
        // Present when the owner listed its targets (by name, as it gives them).
        std::optional<QStringList> names;
        Failure failure = Failure::none;
    };

    struct Data {
        // Present when the owner sent the target's data; it may be empty.
        std::optional<QByteArray> bytes;
        Failure failure = Failure::none;
    };

    virtual ~ClipboardTargetReader() = default;

    // Whether anybody owns the clipboard. Asks the display server only, never the owner, so it
    // answers at once even when the owner is busy.
    virtual bool hasOwner() = 0;

    // The targets the current owner offers. On failure `names` is absent and `failure` says why.
    virtual QCoro::Task<Targets> targets(std::chrono::milliseconds timeout) = 0;
    // The data of `target`, at most `maxBytes` of it (incremental transfers are followed up
    // to that size). On failure `bytes` is absent and `failure` says why; a transfer cut
    // short by the timeout or the budget gives no partial data.
    virtual QCoro::Task<Data> read(QString target, qsizetype maxBytes, std::chrono::milliseconds timeout) = 0;

    // The reader of the platform the application runs on; on platforms other than X11 it
    // answers every call with Failure::unavailable.
    static std::unique_ptr<ClipboardTargetReader> createForPlatform();
};

#pragma once

#include "platform/ClipboardTargetReader.h"

#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>

// The clipboard owner as X11 would show it, played by this process's own clipboard (the
// offscreen one in unit tests): text is offered under the X11 text targets, every other
// format under its own name. Each answer comes from the event loop, never at once, and a
// test can make the owner refuse a target or never answer.
class ClipboardTargetReaderFake final : public ClipboardTargetReader {
public:
    enum class Owner { answers, refuses, neverAnswers };

    bool hasOwner() override
    {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        return mime && !mime->formats().isEmpty();
    }

    QCoro::Task<Targets> targets(std::chrono::milliseconds timeout) override
    {
        reads.append(QStringLiteral("TARGETS"));
        if (targetsOwner == Owner::neverAnswers) {
            co_await QCoro::sleepFor(timeout);
            co_return Targets { std::nullopt, Failure::timedOut };
        }
        co_await QCoro::sleepFor(delay);
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime || mime->formats().isEmpty())
            co_return Targets { std::nullopt, Failure::noOwner };
        QStringList names { QStringLiteral("TARGETS") };
        for (const QString& format : mime->formats()) {
            if (format == QLatin1String("text/plain"))
                names << textTargets() << QStringLiteral("STRING");
            else
                names << format;
        }
        co_return Targets { names, Failure::none };
    }

    QCoro::Task<Data> read(QString target, qsizetype maxBytes, std::chrono::milliseconds timeout) override
    {
        reads.append(target);
        const Owner owner = owners.value(target, Owner::answers);
        if (owner == Owner::neverAnswers) {
            co_await QCoro::sleepFor(timeout);
            co_return Data { std::nullopt, Failure::timedOut };
        }
        co_await QCoro::sleepFor(delay);
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime || mime->formats().isEmpty())
            co_return Data { std::nullopt, Failure::noOwner };
        const bool text = textTargets().contains(target);
        if (owner == Owner::refuses || !(text ? mime->hasText() : mime->hasFormat(target)))
            co_return Data { std::nullopt, Failure::refused };
        const QByteArray bytes = text ? mime->text().toUtf8() : mime->data(target);
        if (bytes.size() > maxBytes)
            co_return Data { std::nullopt, Failure::tooLarge };
        co_return Data { bytes, Failure::none };
    }

    static QStringList textTargets()
    {
        return { QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8") };
    }

    // How the owner answers a target; targets not named here are answered.
    QHash<QString, Owner> owners;
    Owner targetsOwner = Owner::answers;
    std::chrono::milliseconds delay { 0 };
    // Every target asked for, in order ("TARGETS" for the list).
    QStringList reads;
};

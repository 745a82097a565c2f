#pragma once

#include "platform/SelectionReader.h"

#include <QClipboard>
#include <QGuiApplication>

#include <functional>

// For pipeline tests: answers with what the test set, counts copy shortcuts and can act
// on one (for example put text on the clipboard, as the application in front would; that
// text is then the copied text), after a wait of the test's choosing.
class SelectionReaderFake final : public SelectionReader {
public:
    QCoro::Task<std::optional<QString>> readSelectedText() override
    {
        ++readCount;
        co_return selectedText;
    }
    QCoro::Task<std::optional<QString>> copySelectedText() override
    {
        ++copyCount;
        if (beforeCopy)
            co_await beforeCopy();
        if (!onCopy)
            co_return std::nullopt;
        onCopy();
        co_return QGuiApplication::clipboard()->text();
    }
    QCoro::Task<QString> frontmostApplicationName() override { co_return applicationName; }

    std::optional<QString> selectedText;
    QString applicationName;
    std::function<void()> onCopy;
    // Awaited before the copy: the application takes its time to copy.
    std::function<QCoro::Task<>()> beforeCopy;
    int readCount = 0;
    int copyCount = 0;
};

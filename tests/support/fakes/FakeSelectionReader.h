#pragma once

#include "platform/SelectionReader.h"

#include <functional>

// For pipeline tests: answers with what the test set, counts copy shortcuts and can act
// on one (for example put text on the clipboard, as the application in front would).
class FakeSelectionReader final : public SelectionReader {
public:
    QCoro::Task<std::optional<QString>> readSelectedText() override
    {
        ++readCount;
        co_return selectedText;
    }
    void simulateCopyShortcut() override
    {
        ++copyCount;
        if (onCopy)
            onCopy();
    }
    QCoro::Task<QString> frontmostApplicationName() override { co_return applicationName; }

    std::optional<QString> selectedText;
    QString applicationName;
    std::function<void()> onCopy;
    int readCount = 0;
    int copyCount = 0;
};

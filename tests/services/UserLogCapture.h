#pragma once

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

// Collects the product's log lines ("Quibly: <message>" on stderr) while it lives.
class LogCapture final {
public:
    LogCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }

    ~LogCapture()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        std::fclose(m_file);
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages logged so far, without the "Quibly: " prefix, in order.
    QStringList lines() const
    {
        QStringList messages;
        const QString prefix = QStringLiteral("Quibly: ");
        for (const QString& line : allText().split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix))
                messages.append(line.mid(prefix.size()));
        }
        return messages;
    }

    bool contains(const QString& message) const { return lines().contains(message); }

    // Every captured stderr byte, for checks that a text appears nowhere.
    QString allText() const
    {
        std::fflush(stderr);
        QFile file;
        file.open(::dup(::fileno(m_file)), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        file.seek(0);
        return QString::fromUtf8(file.readAll());
    }

private:
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Captures the product's log lines (appLog writes "Quibly: <message>" to stderr) while it
// lives, by pointing file descriptor 2 at a temporary file.
class AppLogCapture final {
public:
    AppLogCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_savedFd = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }

    ~AppLogCapture() { restore(); }

    AppLogCapture(const AppLogCapture&) = delete;
    AppLogCapture& operator=(const AppLogCapture&) = delete;

    // The messages written through appLog so far, without the "Quibly: " prefix.
    QStringList lines()
    {
        std::fflush(stderr);
        m_file.seek(0);
        const QString all = QString::fromUtf8(m_file.readAll());
        QStringList messages;
        const QString prefix = QStringLiteral("Quibly: ");
        for (const QString& line : all.split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix))
                messages.append(line.mid(prefix.size()));
        }
        return messages;
    }

    bool contains(const QString& message) { return lines().contains(message); }

    int countStartingWith(const QString& start)
    {
        int count = 0;
        for (const QString& line : lines())
            count += line.startsWith(start) ? 1 : 0;
        return count;
    }

    // The whole stderr output so far (log lines and anything else).
    QString text()
    {
        std::fflush(stderr);
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    void restore()
    {
        if (m_savedFd < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_savedFd, STDERR_FILENO);
        ::close(m_savedFd);
        m_savedFd = -1;
    }

    QTemporaryFile m_file;
    int m_savedFd = -1;
};

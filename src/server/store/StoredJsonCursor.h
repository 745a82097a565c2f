#pragma once

#include "cloud/CloudError.h"

#include <QByteArrayView>

namespace server {

// A place in a stored document's JSON text (as PostgreSQL hands it back) and the token steps
// its one-pass readers share. Any fault of the text is the store's dataLoss: the row is damaged.
class StoredJsonCursor {
public:
    explicit StoredJsonCursor(QByteArrayView in)
        : m_in(in)
    {
    }

    static cloud::CloudError unreadable()
    {
        return cloud::CloudError::database(
            cloud::CloudError::dataLoss, QStringLiteral("A stored document cannot be read."));
    }

protected:
    void skipSpace()
    {
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_pos;
        }
    }

    // The next character after white space; the text must not end here.
    char peek()
    {
        skipSpace();
        if (m_pos >= m_in.size())
            throw unreadable();
        return m_in[m_pos];
    }

    void expect(char c)
    {
        if (peek() != c)
            throw unreadable();
        ++m_pos;
    }

    bool consume(char c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    QByteArrayView m_in;
    qsizetype m_pos = 0;
};

} // namespace server

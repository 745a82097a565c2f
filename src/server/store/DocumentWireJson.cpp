#include "server/store/DocumentWireJson.h"

#include "cloud/CloudError.h"
#include "server/store/StoredJsonCursor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstring>

namespace server {

using cloud::CloudError;

namespace {

// Deeper than any document a request could have stored (a request's JSON nests 1,024 deep at
// most); bounds the recursion on a damaged row.
constexpr int maxDepth = 1100;

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text of a string token that holds escapes (rare in the tags' own values: base64 and
// number texts), decoded by the JSON reader itself.
QByteArray unescaped(QByteArrayView token)
{
    if (!token.contains('\\'))
        return token.sliced(1, token.size() - 2).toByteArray();
    const QByteArray list = "[" + token.toByteArray() + "]";
    return QJsonDocument::fromJson(list).array().at(0).toString().toUtf8();
}

void appendDouble(double value, QByteArray& out)
{
    // As WireJson writes a double: the values a JSON number cannot hold travel as text.
    out.append(R"({"double":)");
    if (std::isnan(value))
        out.append(R"("NaN")");
    else if (std::isinf(value))
        out.append(value > 0 ? R"("Infinity")" : R"("-Infinity")");
    else if (value == 0 && std::signbit(value))
        out.append(R"("-0")");
    else
        out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
    out.append('}');
}

// One pass over the stored text, writing the wire form as it goes.
class Transcoder : StoredJsonCursor {
public:
    Transcoder(QByteArrayView in, QByteArray& out)
        : StoredJsonCursor(in)
        , m_out(out)
    {
    }

    void document()
    {
        fields(0);
        skipSpace();
        if (m_pos != m_in.size())
            throw unreadable();
    }

private:
    void escape()
    {
        if (m_pos >= m_in.size())
            throw unreadable();
        const char c = m_in[m_pos++];
        if (c != 'u') {
            if (c == 0 || !std::strchr("\"\\/bfnrt", c))
                throw unreadable();
            return;
        }
        if (m_pos + 4 > m_in.size())
            throw unreadable();
        for (int i = 0; i < 4; ++i) {
            if (!isHex(m_in[m_pos++]))
                throw unreadable();
        }
    }

    // A string token as it stands, quotes included: checked, never decoded.
    QByteArrayView string()
    {
        expect('"');
        const qsizetype start = m_pos - 1;
        while (m_pos < m_in.size()) {
            const auto c = static_cast<unsigned char>(m_in[m_pos++]);
            if (c == '"')
                return m_in.sliced(start, m_pos - start);
            if (c < 0x20)
                throw unreadable();
            if (c == '\\')
                escape();
        }
        throw unreadable();
    }

    // Stored integers are plain JSON integers; anything else in their place is damage.
    qint64 integer()
    {
        skipSpace();
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && std::strchr("-+.eE0123456789", m_in[m_pos]) && m_in[m_pos] != 0)
            ++m_pos;
        const char* first = m_in.data() + start;
        const char* last = m_in.data() + m_pos;
        qint64 value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (first == last || error != std::errc() || end != last)
            throw unreadable();
        return value;
    }

    void literal(const char* word, const char* wire)
    {
        const QByteArrayView expected(word);
        if (!m_in.sliced(m_pos).startsWith(expected))
            throw unreadable();
        m_pos += expected.size();
        m_out.append(wire);
    }

    void fields(int depth)
    {
        if (depth > maxDepth)
            throw unreadable();
        expect('{');
        m_out.append('{');
        if (consume('}')) {
            m_out.append('}');
            return;
        }
        while (true) {
            m_out.append(string());
            expect(':');
            m_out.append(':');
            value(depth + 1);
            if (consume('}'))
                break;
            expect(',');
            m_out.append(',');
        }
        m_out.append('}');
    }

    void array(int depth)
    {
        expect('[');
        m_out.append(R"({"array":[)");
        if (consume(']')) {
            m_out.append("]}");
            return;
        }
        while (true) {
            value(depth + 1);
            if (consume(']'))
                break;
            expect(',');
            m_out.append(',');
        }
        m_out.append("]}");
    }

    void value(int depth)
    {
        if (depth > maxDepth)
            throw unreadable();
        switch (peek()) {
        case '"':
            m_out.append(R"({"string":)");
            m_out.append(string());
            m_out.append('}');
            return;
        case '{':
            return tagged(depth);
        case '[':
            return array(depth);
        case 't':
            return literal("true", R"({"bool":true})");
        case 'f':
            return literal("false", R"({"bool":false})");
        case 'n':
            return literal("null", R"({"null":null})");
        default:
            // Integers travel as decimal text: a JSON number loses bits past 2^53.
            m_out.append(R"({"int":")");
            m_out.append(QByteArray::number(integer()));
            m_out.append(R"("})");
        }
    }

    // Everything JSON cannot tell apart is stored as an object of one tag (DocumentJson).
    void tagged(int depth)
    {
        expect('{');
        const QByteArrayView tag = string();
        expect(':');
        if (tag == QByteArrayView(R"("d")"))
            doubleText();
        else if (tag == QByteArrayView(R"("t")"))
            timestamp();
        else if (tag == QByteArrayView(R"("m")"))
            map(depth);
        else if (tag == QByteArrayView(R"("z")"))
            stringWithNul();
        else
            throw unreadable();
        expect('}');
    }

    void doubleText()
    {
        if (peek() != '"')
            throw unreadable();
        bool ok = false;
        const double value = QString::fromLatin1(unescaped(string())).toDouble(&ok);
        if (!ok)
            throw unreadable();
        appendDouble(value, m_out);
    }

    void timestamp()
    {
        m_out.append(R"({"timestamp":)");
        m_out.append(QByteArray::number(integer()));
        m_out.append('}');
    }

    void map(int depth)
    {
        m_out.append(R"({"map":)");
        fields(depth + 1);
        m_out.append('}');
    }

    void stringWithNul()
    {
        if (peek() != '"')
            throw unreadable();
        const QByteArray utf8 = QByteArray::fromBase64(unescaped(string()));
        // Through QString, as a decoded document would be: a damaged sequence reads as U+FFFD.
        m_out.append(R"({"string":)");
        DocumentWireJson::appendString(QString::fromUtf8(utf8).toUtf8(), m_out);
        m_out.append('}');
    }

    QByteArray& m_out;
};

} // namespace

void DocumentWireJson::appendFields(QByteArrayView stored, QByteArray& out)
{
    Transcoder(stored, out).document();
}

void DocumentWireJson::appendString(QByteArrayView utf8, QByteArray& out)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    qsizetype run = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.sliced(run, i - run));
        run = i + 1;
        const char escaped[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf] };
        if (c == '"' || c == '\\')
            out.append('\\').append(char(c));
        else
            out.append(escaped, sizeof escaped);
    }
    out.append(utf8.sliced(run));
    out.append('"');
}

} // namespace server

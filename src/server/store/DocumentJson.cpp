#include "server/store/DocumentJson.h"

#include "cloud/CloudError.h"
#include "cloud/WellFormedText.h"
#include "server/store/StoredJsonCursor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <string>

namespace server {

using cloud::CloudError;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

namespace {

QJsonValue encodeString(const QString& text)
{
    if (!text.contains(QChar(0)))
        return text;
    return QJsonObject { { QStringLiteral("z"), QString::fromLatin1(text.toUtf8().toBase64()) } };
}

QString doubleText(double value)
{
    // The shortest text that reads back as the same double; Qt writes -0 as "0".
    if (value == 0 && std::signbit(value))
        return QStringLiteral("-0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

char hexDigit(unsigned value)
{
    return "0123456789abcdef"[value & 0xf];
}

// Writes the text straight from the document's values, byte for byte as QJsonDocument wrote it
// (its escapes, its key order: the map's own), without building a JSON tree first.
class Writer {
public:
    QByteArray text() const { return QByteArray(m_out.data(), qsizetype(m_out.size())); }

    void map(const ValueMap& map)
    {
        m_out.push_back('{');
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key().contains(QChar(0)))
                throw CloudError::database(
                    CloudError::invalidArgument, QStringLiteral("A field name cannot hold the character U+0000."));
            if (it != map.cbegin())
                m_out.push_back(',');
            string(it.key());
            m_out.push_back(':');
            value(it.value());
        }
        m_out.push_back('}');
    }

private:
    void value(const Value& value)
    {
        switch (value.kind()) {
        case Value::Kind::null:
            m_out.append("null");
            return;
        case Value::Kind::boolean:
            m_out.append(*value.boolean() ? "true" : "false");
            return;
        case Value::Kind::integer:
            integer(*value.integer());
            return;
        case Value::Kind::real:
            m_out.append(R"({"d":)");
            string(doubleText(*value.real()));
            m_out.push_back('}');
            return;
        case Value::Kind::string:
            if (value.string()->contains(QChar(0))) {
                m_out.append(R"({"z":")");
                m_out.append(value.string()->toUtf8().toBase64().toStdString());
                m_out.append(R"("})");
            } else {
                string(*value.string());
            }
            return;
        case Value::Kind::timestamp:
            m_out.append(R"({"t":)");
            integer(value.timestamp()->time.toMSecsSinceEpoch());
            m_out.push_back('}');
            return;
        case Value::Kind::array:
            m_out.push_back('[');
            for (const Value& item : *value.array()) {
                if (&item != value.array()->constData())
                    m_out.push_back(',');
                this->value(item);
            }
            m_out.push_back(']');
            return;
        case Value::Kind::map:
            m_out.append(R"({"m":)");
            map(*value.map());
            m_out.push_back('}');
            return;
        }
    }

    void integer(qint64 value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_out.append(digits, end);
    }

    // As QJsonDocument escapes: the two-letter escapes where JSON has them, \u00XX for the other
    // control characters, everything else as its UTF-8 (an unpaired surrogate, which no stored
    // text holds, as \uXXXX).
    void string(QStringView text)
    {
        m_out.push_back('"');
        const char16_t* it = text.utf16();
        const char16_t* const end = it + text.size();
        while (it != end) {
            const char16_t c = *it++;
            if (c >= 0x80) {
                nonAscii(c, it, end);
                continue;
            }
            if (c >= 0x20 && c != '"' && c != '\\') {
                m_out.push_back(char(c));
                continue;
            }
            m_out.push_back('\\');
            switch (c) {
            case '"':
            case '\\':
                m_out.push_back(char(c));
                break;
            case '\b':
                m_out.push_back('b');
                break;
            case '\f':
                m_out.push_back('f');
                break;
            case '\n':
                m_out.push_back('n');
                break;
            case '\r':
                m_out.push_back('r');
                break;
            case '\t':
                m_out.push_back('t');
                break;
            default:
                m_out.append("u00");
                m_out.push_back(hexDigit(c >> 4));
                m_out.push_back(hexDigit(c));
            }
        }
        m_out.push_back('"');
    }

    void nonAscii(char16_t c, const char16_t*& it, const char16_t* end)
    {
        if (c < 0x800) {
            m_out.push_back(char(0xc0 | (c >> 6)));
            m_out.push_back(char(0x80 | (c & 0x3f)));
            return;
        }
        if (!QChar::isSurrogate(c)) {
            m_out.push_back(char(0xe0 | (c >> 12)));
            m_out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
            m_out.push_back(char(0x80 | (c & 0x3f)));
            return;
        }
        if (QChar::isHighSurrogate(c) && it != end && QChar::isLowSurrogate(*it)) {
            const char32_t point = QChar::surrogateToUcs4(c, *it++);
            m_out.push_back(char(0xf0 | (point >> 18)));
            m_out.push_back(char(0x80 | ((point >> 12) & 0x3f)));
            m_out.push_back(char(0x80 | ((point >> 6) & 0x3f)));
            m_out.push_back(char(0x80 | (point & 0x3f)));
            return;
        }
        m_out.append("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            m_out.push_back(hexDigit(c >> shift));
    }

    std::string m_out;
};

// Deeper than this, the text is not a stored document (QJsonDocument's own limit, which the
// reader had before): bounds the recursion on a damaged row.
constexpr int maxNesting = 1024;

// Reads the text in one pass straight into the document's values, accepting what
// QJsonDocument accepted (PostgreSQL's spacing, escapes and key order among it).
class Reader : StoredJsonCursor {
public:
    explicit Reader(QByteArrayView in)
        : StoredJsonCursor(in)
    {
    }

    ValueMap document()
    {
        ValueMap map = fields(0);
        skipSpace();
        if (m_pos != m_in.size())
            throw unreadable();
        return map;
    }

private:
    static void nest(int depth)
    {
        if (depth > maxNesting)
            throw unreadable();
    }

    // `depth`: the objects and arrays around this one.
    ValueMap fields(int depth)
    {
        nest(depth + 1);
        expect('{');
        ValueMap map;
        if (consume('}'))
            return map;
        while (true) {
            QString key = string();
            expect(':');
            // A JSON object's members mostly come in the map's own key order: each goes at the
            // end, without a search, when it does.
            map.insert(map.cend(), key, value(depth + 1));
            if (consume('}'))
                return map;
            expect(',');
        }
    }

    Value value(int depth)
    {
        switch (peek()) {
        case '"':
            return string();
        case '{':
            return tagged(depth);
        case '[': {
            nest(depth + 1);
            ++m_pos;
            ValueList list;
            if (consume(']'))
                return list;
            while (true) {
                list.append(value(depth + 1));
                if (consume(']'))
                    return list;
                expect(',');
            }
        }
        case 't':
            literal("true");
            return true;
        case 'f':
            literal("false");
            return false;
        case 'n':
            literal("null");
            return {};
        default: {
            // Only integers are written bare.
            const std::optional<qint64> integer = number();
            if (!integer)
                throw unreadable();
            return *integer;
        }
        }
    }

    // Everything JSON cannot tell apart is an object of one tag.
    Value tagged(int depth)
    {
        nest(depth + 1);
        expect('{');
        const QString tag = string();
        expect(':');
        Value result;
        const char next = peek();
        if (tag == QLatin1String("d") && next == '"') {
            bool ok = false;
            result = string().toDouble(&ok);
            if (!ok)
                throw unreadable();
        } else if (tag == QLatin1String("t") && next != '"' && next != '{' && next != '[' && next != 't' && next != 'f'
            && next != 'n') {
            // QJsonValue::toInteger(): 0 for a number that is not a whole one within 64 bits.
            result = cloud::Timestamp { QDateTime::fromMSecsSinceEpoch(number().value_or(0), QTimeZone::utc()) };
        } else if (tag == QLatin1String("m") && next == '{') {
            result = fields(depth + 1);
        } else if (tag == QLatin1String("z") && next == '"') {
            result = QString::fromUtf8(QByteArray::fromBase64(string().toLatin1()));
        } else {
            throw unreadable();
        }
        expect('}');
        return result;
    }

    void literal(QByteArrayView word)
    {
        if (!m_in.sliced(m_pos).startsWith(word))
            throw unreadable();
        m_pos += word.size();
    }

    // A JSON number as QJsonDocument read it: -?(0|[0-9]*)(\.[0-9]*)?([eE][+-]?[0-9]*)?, a whole
    // number within 64 bits as that integer (written as a fraction or an exponent too), any other
    // as nullopt; text that is no number at all is damage.
    std::optional<qint64> number()
    {
        skipSpace();
        const qsizetype start = m_pos;
        const auto at = [&](char c) { return m_pos < m_in.size() && m_in[m_pos] == c; };
        const auto digits = [&] {
            while (m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9')
                ++m_pos;
        };
        if (at('-'))
            ++m_pos;
        if (at('0'))
            ++m_pos;
        else
            digits();
        bool whole = true;
        if (at('.')) {
            ++m_pos;
            digits();
            whole = false;
        }
        if (at('e') || at('E')) {
            ++m_pos;
            if (at('+') || at('-'))
                ++m_pos;
            digits();
            whole = false;
        }
        const QByteArrayView text = m_in.sliced(start, m_pos - start);
        if (whole) {
            qint64 value = 0;
            const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
            if (!text.isEmpty() && error == std::errc() && end == text.end())
                return value;
        }
        bool ok = false;
        const double real = text.toDouble(&ok);
        if (!ok)
            throw unreadable();
        if (real == std::trunc(real) && real >= -0x1p63 && real < 0x1p63)
            return qint64(real);
        return std::nullopt;
    }

    QString string()
    {
        expect('"');
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && m_in[m_pos] != '"' && m_in[m_pos] != '\\')
            ++m_pos;
        if (m_pos >= m_in.size())
            throw unreadable();
        if (m_in[m_pos] == '"')
            return utf8(m_in.sliced(start, m_pos++ - start));
        // Escapes: the rare case, code unit by code unit.
        QString text = utf8(m_in.sliced(start, m_pos - start));
        while (true) {
            if (m_pos >= m_in.size())
                throw unreadable();
            const char c = m_in[m_pos++];
            if (c == '"')
                return text;
            if (c == '\\') {
                text.append(escape());
                continue;
            }
            const qsizetype run = m_pos - 1;
            while (m_pos < m_in.size() && m_in[m_pos] != '"' && m_in[m_pos] != '\\')
                ++m_pos;
            text.append(utf8(m_in.sliced(run, m_pos - run)));
        }
    }

    QChar escape()
    {
        if (m_pos >= m_in.size())
            throw unreadable();
        const char c = m_in[m_pos++];
        switch (c) {
        case 'b':
            return QChar(u'\b');
        case 'f':
            return QChar(u'\f');
        case 'n':
            return QChar(u'\n');
        case 'r':
            return QChar(u'\r');
        case 't':
            return QChar(u'\t');
        case 'u':
            break;
        default:
            // QJsonDocument let any other escaped character stand for itself.
            return QChar::fromLatin1(c);
        }
        if (m_pos + 4 > m_in.size())
            throw unreadable();
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_in[m_pos++];
            const int digit = h >= '0' && h <= '9' ? h - '0'
                : h >= 'a' && h <= 'f'             ? h - 'a' + 10
                : h >= 'A' && h <= 'F'             ? h - 'A' + 10
                                                   : -1;
            if (digit < 0)
                throw unreadable();
            unit = char16_t(unit << 4 | digit);
        }
        return QChar(unit);
    }

    // Text that is not UTF-8 is damage, as it was to QJsonDocument; the check runs only when the
    // lenient decoding replaced something.
    static QString utf8(QByteArrayView bytes)
    {
        QString text = QString::fromUtf8(bytes);
        if (text.contains(QChar::ReplacementCharacter)) {
            QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString checked = strict(bytes);
            if (strict.hasError())
                throw unreadable();
        }
        return text;
    }
};

} // namespace

QByteArray DocumentJson::encode(const ValueMap& document)
{
    // jsonb refuses an unpaired surrogate with an error of its own: refused here as the
    // writer's mistake, whoever the writer is.
    cloud::WellFormedText::requireFields(document);
    Writer writer;
    writer.map(document);
    return writer.text();
}

ValueMap DocumentJson::decode(const QByteArray& json)
{
    return Reader(json).document();
}

std::optional<QByteArray> DocumentJson::filter(const cloud::Query& query)
{
    QJsonObject object;
    for (const cloud::QueryFilter& filter : query.filters()) {
        // No stored field has such a name (encode() refuses it), and jsonb could not hold it.
        if (filter.field.contains(QChar(0)))
            return std::nullopt;
        const QJsonValue wanted = encodeString(filter.value);
        const auto existing = object.constFind(filter.field);
        if (existing != object.constEnd() && existing.value() != wanted)
            return std::nullopt;
        object.insert(filter.field, wanted);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace server

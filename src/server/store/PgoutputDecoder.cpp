/*
 * Turns pgoutput messages into the list of document changes a transaction made. A relation message
 * notes where the collection, id and version columns sit, and later row messages look that up by
 * relation id. Rows and removal messages append to m_pending, which a begin resets and a commit
 * hands over. Messages must be fed in the order they were sent, since rows depend on the relation
 * messages before them.
 */
#include "server/store/PgoutputDecoder.h"

#include <QString>

#include <stdexcept>
#include <utility>

namespace server {

// Big-endian fields and C strings out of one message, each read checked against its end.
class PgoutputReader final {
public:
    explicit PgoutputReader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }

    // Builds the value from the most significant byte down: the bytes 1 and 2 give 1 * 256 + 2 =
    // 258. Sizes up to 8 fit; a longer field would lose its top bytes.
    std::uint64_t number(int size)
    {
        const std::string_view field = take(std::size_t(size));
        std::uint64_t value = 0;
        for (const char byte : field)
            value = (value << 8) | std::uint8_t(byte);
        return value;
    }
    char byte() { return take(1)[0]; }
    std::string_view string()
    {
        const std::size_t end = m_bytes.find('\0', m_position);
        if (end == std::string_view::npos)
            throw std::runtime_error("pgoutput: unterminated string");
        const std::string_view text = take(end - m_position);
        take(1);
        return text;
    }
    std::string_view take(std::size_t size)
    {
        // Written as a subtraction because m_position never passes the end, whereas m_position +
        // size could wrap around for a huge size.
        if (size > m_bytes.size() - m_position)
            throw std::runtime_error("pgoutput: message ends early");
        const std::string_view part = m_bytes.substr(m_position, size);
        m_position += size;
        return part;
    }

private:
    std::string_view m_bytes;
    std::size_t m_position = 0;
};

namespace {

QString textOf(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The columns of one row (TupleData); a null or an unchanged large value (not sent) is empty.
std::vector<std::optional<std::string_view>> readTuple(PgoutputReader& reader)
{
    const auto count = reader.number(2);
    std::vector<std::optional<std::string_view>> columns;
    columns.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const char kind = reader.byte();
        if (kind == 'n' || kind == 'u') {
            columns.emplace_back();
        } else if (kind == 't' || kind == 'b') {
            // The view points into the message, so it lasts only as long as the message's bytes.
            columns.emplace_back(reader.take(reader.number(4)));
        } else {
            throw std::runtime_error("pgoutput: unknown column kind");
        }
    }
    return columns;
}

// Gives nothing for an index of -1 (the relation has no such column), for one past the row's end,
// or for a column that came empty.
std::optional<std::string_view> column(const std::vector<std::optional<std::string_view>>& columns, int index)
{
    if (index < 0 || std::size_t(index) >= columns.size())
        return std::nullopt;
    return columns[std::size_t(index)];
}

} // namespace

std::optional<PgoutputDecoder::Commit> PgoutputDecoder::decode(std::string_view message)
{
    PgoutputReader reader(message);
    switch (reader.byte()) {
    case 'B':
        reader.number(8); // the commit's position
        reader.number(8); // its time
        m_inTransaction = true;
        // Starting afresh also drops changes left from a transaction whose commit never came.
        m_pending = { std::uint32_t(reader.number(4)), {} };
        return {};
    case 'C': {
        if (!m_inTransaction)
            throw std::runtime_error("pgoutput: a commit without its begin");
        m_inTransaction = false;
        // The exchange leaves m_pending empty for the next transaction; the commit message's own
        // fields stay unread.
        return std::exchange(m_pending, {});
    }
    case 'R':
        readRelation(reader);
        return {};
    case 'I':
    case 'U':
        readRow(reader);
        return {};
    case 'M':
        readMessage(reader);
        return {};
    default:
        // Deletes (a removal comes as its message, which carries the version), truncations,
        // types and origins say nothing a listener needs.
        return {};
    }
}

void PgoutputDecoder::readRelation(PgoutputReader& reader)
{
    const auto relationId = std::uint32_t(reader.number(4));
    reader.string(); // namespace
    reader.string(); // table
    reader.byte(); // replica identity
    const auto count = reader.number(2);
    Relation relation;
    for (std::uint64_t i = 0; i < count; ++i) {
        reader.byte(); // flags
        const std::string_view name = reader.string();
        reader.number(4); // type
        reader.number(4); // type modifier
        if (name == "collection")
            relation.collection = int(i);
        else if (name == "id")
            relation.id = int(i);
        else if (name == "version")
            relation.version = int(i);
    }
    // A relation sent again replaces the earlier positions, so rows after a change of columns are
    // read by the new layout.
    m_relations[relationId] = relation;
}

void PgoutputDecoder::readRow(PgoutputReader& reader)
{
    const auto found = m_relations.find(std::uint32_t(reader.number(4)));
    if (found == m_relations.end())
        throw std::runtime_error("pgoutput: a row of an unknown relation");
    char kind = reader.byte();
    // An update that changed the key carries the old key (K) or row (O) first.
    if (kind == 'K' || kind == 'O') {
        // Read only to move past it; the change is reported with the new values.
        readTuple(reader);
        kind = reader.byte();
    }
    if (kind != 'N')
        throw std::runtime_error("pgoutput: a row without its new values");
    const auto columns = readTuple(reader);
    const Relation& relation = found->second;
    const auto collection = column(columns, relation.collection);
    const auto id = column(columns, relation.id);
    const auto version = column(columns, relation.version);
    // A relation without one of the three columns, or a row where one is null or unsent, yields no
    // change and no error.
    if (!collection || !id || !version)
        return;
    bool isNumber = false;
    const qint64 number = textOf(*version).toLongLong(&isNumber);
    if (!isNumber)
        throw std::runtime_error("pgoutput: a version that is no number");
    // textOf copies the text, so the change outlives the message it was read from.
    m_pending.changes.push_back({ textOf(*collection), textOf(*id), number });
}

void PgoutputDecoder::readMessage(PgoutputReader& reader)
{
    const bool transactional = reader.byte() & 1;
    reader.number(8); // position
    const std::string_view prefix = reader.string();
    const std::string_view content = reader.take(reader.number(4));
    // A non-transactional message is not bound to the commit of the transaction around it, so only
    // transactional ones may join m_pending.
    if (!transactional || prefix != removalPrefix)
        return;
    if (std::optional<ChangeNotice> notice = ChangeNotice::parse(content))
        m_pending.changes.push_back(std::move(*notice));
}

} // namespace server

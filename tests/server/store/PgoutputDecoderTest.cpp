// pgoutput's messages as PostgreSQL 15 sends them (protocol version 1), built byte by byte.
#include "server/store/PgoutputDecoder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using server::ChangeNotice;
using server::PgoutputDecoder;

namespace {

// Small builders put replication messages together, and the tests feed them to PgoutputDecoder one
// at a time. The decoder keeps state between calls: a Relation teaches it the columns behind an
// id, Begin opens a transaction, rows and removal messages add notices, and Commit hands them over
// together. So a relation must come before the rows that name it, and a commit needs its begin.
// Integers go most significant byte first in the given number of bytes: number(7, 4) is 00 00 00
// 07.
std::string number(std::uint64_t value, int size)
{
    std::string bytes;
    // For size 2 the shifts are 8 and 0, so 25 becomes 00 19. The size may be at most 8, as
    // shifting a 64-bit value by 64 is undefined.
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes += char((value >> shift) & 0xff);
    return bytes;
}

std::string cstring(const std::string& text)
{
    // The zero is added as a char; the literal "\0" would count as an empty string and add
    // nothing.
    return text + '\0';
}

std::string begin()
{
    // The last field is the transaction id, the 7 that the first test expects back with the
    // commit.
    return "B" + number(0x1000, 8) + number(0, 8) + number(7, 4);
}

std::string commit()
{
    return "C" + std::string(1, '\0') + number(0x1000, 8) + number(0x1100, 8) + number(0, 8);
}

// The documents table as the publication sends it, with its columns in the given order.
std::string relation(std::uint32_t id, const std::vector<std::string>& columns)
{
    std::string message
        = "R" + number(id, 4) + cstring("public") + cstring("documents") + "d" + number(columns.size(), 2);
    // Each column is a flags byte, its name, its type's id and a type modifier, where 0xffffffff
    // is -1, none.
    for (const std::string& column : columns)
        message += std::string(1, '\0') + cstring(column) + number(25, 4) + number(0xffffffff, 4);
    return message;
}

// One column of a row: text, or a kind without a value ('n' null, 'u' unchanged large value).
struct Column {
    char kind = 't';
    std::string text;
};

// Only kind 't' is followed by a length and bytes: "5" becomes 't' 00 00 00 01 '5', while a null
// is the single byte 'n'.
std::string tuple(const std::vector<Column>& columns)
{
    std::string bytes = number(columns.size(), 2);
    for (const Column& column : columns) {
        bytes += column.kind;
        if (column.kind == 't')
            bytes += number(column.text.size(), 4) + column.text;
    }
    return bytes;
}

std::string insert(std::uint32_t relationId, const std::vector<Column>& columns)
{
    return "I" + number(relationId, 4) + "N" + tuple(columns);
}

// The plain form, without an old key; the test that moves a key puts its "K" part together by
// hand.
std::string update(std::uint32_t relationId, const std::vector<Column>& columns)
{
    return "U" + number(relationId, 4) + "N" + tuple(columns);
}

std::string message(bool transactional, const std::string& prefix, const std::string& content)
{
    return "M" + std::string(1, transactional ? '\1' : '\0') + number(0x1000, 8) + cstring(prefix)
        + number(content.size(), 4) + content;
}

// The values stand in the order of documentColumns, so the two must change together.
std::vector<Column> row(const std::string& collection, const std::string& id, const std::string& version)
{
    return { { 't', collection }, { 't', id }, { 't', "{\"n\": 1}" }, { 't', version },
        { 't', "2026-12-18 00:00:00+00" } };
}

const std::vector<std::string> documentColumns = { "collection", "id", "data", "version", "updated_at" };

std::vector<ChangeNotice> decodeAll(PgoutputDecoder& decoder, const std::vector<std::string>& messages)
{
    std::vector<ChangeNotice> notices;
    for (const std::string& message : messages) {
        // Only a Commit yields a value, so messages that end without one give an empty list.
        if (const auto committed = decoder.decode(message))
            notices.insert(notices.end(), committed->changes.begin(), committed->changes.end());
    }
    return notices;
}

TEST(PgoutputDecoderTest, aTransactionsChangesComeOutAtItsCommitInTheirOrder)
{
    PgoutputDecoder decoder;
    const std::string removal = PgoutputDecoder::removalPrefix.data();
    const std::vector<ChangeNotice> beforeCommit = decodeAll(decoder,
        { begin(), relation(16384, documentColumns), insert(16384, row("teams", "t1", "5")),
            update(16384, row("teams", "t1", "6")),
            // An update that moved the key sends the old key first.
            "U" + number(16384, 4) + "K"
                + tuple({ { 't', "teams" }, { 't', "old" }, { 'n', {} }, { 'n', {} }, { 'n', {} } }) + "N"
                + tuple(row("users", "ü 🙂", "7")),
            message(true, removal, R"(["teams", "t1", 8])"),
            // Not ours: another program's message, a message outside any transaction, a delete.
            message(true, "other", R"(["teams", "x", 9])"), message(false, removal, R"(["teams", "y", 10])"),
            "D" + number(16384, 4) + "K"
                + tuple({ { 't', "teams" }, { 't', "t1" }, { 'n', {} }, { 'n', {} }, { 'n', {} } }) });
    EXPECT_TRUE(beforeCommit.empty());
    EXPECT_TRUE(decoder.inTransaction());

    const auto committed = decoder.decode(commit());
    EXPECT_FALSE(decoder.inTransaction());
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->transactionId, 7u);
    // Four notices from the nine messages before the commit: the moved row appears only under its
    // new key, and versions 9 and 10 and the delete are absent.
    const std::vector<ChangeNotice> expected = { { "teams", "t1", 5 }, { "teams", "t1", 6 },
        { "users", QStringLiteral("ü 🙂"), 7 }, { "teams", "t1", 8 } };
    EXPECT_EQ(committed->changes, expected);

    // The relation stays known for later transactions; a transaction cut off before its Commit
    // (the next Begin) hands nothing over.
    EXPECT_TRUE(decodeAll(decoder, { begin(), insert(16384, row("teams", "lost", "11")) }).empty());
    EXPECT_EQ(decodeAll(decoder, { begin(), insert(16384, row("teams", "t2", "12")), commit() }),
        (std::vector<ChangeNotice> { { "teams", "t2", 12 } }));
}

TEST(PgoutputDecoderTest, rowsWithoutAKnownVersionAreLeftOutAndOtherMessagesIgnored)
{
    PgoutputDecoder decoder;
    // Another column order (the decoder goes by name); a relation without a version column.
    const std::vector<ChangeNotice> notices = decodeAll(decoder,
        { begin(), relation(1, { "version", "id", "collection" }), relation(2, { "collection", "id" }),
            insert(1, { { 't', "3" }, { 't', "a" }, { 't', "teams" } }),
            insert(1, { { 'n', {} }, { 't', "b" }, { 't', "teams" } }), insert(2, { { 't', "teams" }, { 't', "c" } }),
            "Y" + number(25, 4) + cstring("pg_catalog") + cstring("text"), "O" + number(0, 8) + cstring("origin"),
            "T" + number(1, 4) + std::string(1, '\0') + number(1, 4), commit() });
    // Of the three rows only "a" remains: "b" has a null version, and relation 2 has no version
    // column at all.
    EXPECT_EQ(notices, (std::vector<ChangeNotice> { { "teams", "a", 3 } }));
}

TEST(PgoutputDecoderTest, malformedMessagesThrow)
{
    const std::string known = relation(1, documentColumns);
    // Three bytes less leave 19 of the last column's 22, while its length still says 22.
    const std::string good = insert(1, row("teams", "t", "1"));
    // Each case breaks one thing. The cut inside a number leaves two bytes of a four-byte id; the
    // message cut to 20 bytes ends ten characters into its 14-character prefix.
    const std::vector<std::pair<const char*, std::string>> cases = {
        { "empty", "" },
        { "cut inside a number", "R" + number(1, 2) },
        { "unterminated name", "R" + number(1, 4) + "public" },
        { "a row of an unknown relation", insert(99, row("teams", "t", "1")) },
        { "a row cut short", good.substr(0, good.size() - 3) },
        { "a column length past the end", "I" + number(1, 4) + "N" + number(1, 2) + "t" + number(1000, 4) + "ab" },
        { "an unknown column kind",
            insert(1, { { 'x', {} }, { 't', "t" }, { 't', "{}" }, { 't', "1" }, { 't', "" } }) },
        { "an update without new values", "U" + number(1, 4) + "X" },
        { "a version that is no number", insert(1, row("teams", "t", "1x")) },
        { "a message cut short", message(true, "quibly_removed", "[]").substr(0, 20) },
        { "a commit without its begin", commit() },
    };
    for (const auto& [name, bytes] : cases) {
        // A new decoder for each case, so that no state left by one failure reaches the next. It
        // learns relation 1 first; otherwise the rows of that relation would fail as unknown and
        // not for their own defect.
        PgoutputDecoder decoder;
        decoder.decode(known);
        EXPECT_THROW(decoder.decode(bytes), std::runtime_error) << name;
    }
}

} // namespace

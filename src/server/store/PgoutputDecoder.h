#pragma once

#include "server/store/ChangeNotice.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class PgoutputReader;

// Reads the messages of PostgreSQL's pgoutput plugin (protocol version 1) for the documents
// publication: inserts and updates of the documents table, and the transactional message a
// removal sends (prefix `removalPrefix`, text as ChangeNotice::payloadSql). The changes of a
// transaction are held until its Commit, so a rolled back transaction (which pgoutput never
// sends anyway) or one cut off by a lost connection hands nothing over.
//
// The bytes come from the database server, but a malformed message still only throws
// std::runtime_error: the feed drops the connection and starts over.
class PgoutputDecoder final {
public:
    static constexpr std::string_view removalPrefix = "quibly_removed";

    // A committed transaction: its id, and its changes in the order they were made.
    struct Commit {
        std::uint32_t transactionId = 0;
        std::vector<ChangeNotice> changes;
    };

    // One message (the payload of an XLogData); returns the transaction it commits (also one
    // without changes) and nothing for any other message.
    std::optional<Commit> decode(std::string_view message);

    bool inTransaction() const { return m_inTransaction; }

private:
    // Where the columns the feed needs sit in a relation's rows; -1 when it has no such column.
    struct Relation {
        int collection = -1;
        int id = -1;
        int version = -1;
    };

    void readRelation(PgoutputReader& reader);
    void readRow(PgoutputReader& reader);
    void readMessage(PgoutputReader& reader);

    std::map<std::uint32_t, Relation> m_relations;
    Commit m_pending;
    bool m_inTransaction = false;
};

} // namespace server

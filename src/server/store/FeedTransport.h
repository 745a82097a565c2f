#pragma once

namespace server {

// How committed document changes reach every instance's change feed.
//  - notify: each writing statement sends a NOTIFY. PostgreSQL then holds one global lock from
//    the notice to the end of the commit, so commits never share a WAL flush: with durability on,
//    writes top out at a few hundred per second whatever the hardware.
//  - replication: each feed decodes the write-ahead log (logical replication, pgoutput); writes
//    send nothing. Needs wal_level = logical and a role that may replicate.
// Every instance on one database must use the same: a feed that listens hears nothing of writers
// that only log, so the choice follows from the database alone (PgChangeFeed::chooseTransport).
enum class FeedTransport { notify, replication };

} // namespace server

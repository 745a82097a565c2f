#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct pg_conn;

namespace server {

// One logical replication connection of libpq: a temporary slot of its own (PostgreSQL drops it
// when the connection ends, so an instance that dies never holds back the write-ahead log) and
// the stream of pgoutput messages for one publication from the moment the slot was made.
// Nothing is resumed after a lost connection: a new stream starts from its new slot.
//
// Every failure, the database's refusals included, throws std::runtime_error.
class PgReplicationStream final {
public:
    using Clock = std::chrono::steady_clock;
    // One pgoutput message.
    using MessageHandler = std::function<void(std::string_view message)>;

    // Connects, makes the slot and starts streaming. Making the slot waits for the transactions
    // open at that moment to end; `stopping` is asked meanwhile and ends the wait (throwing).
    PgReplicationStream(const std::string& url, const char* applicationName, const char* publication,
        const std::atomic<bool>& stopping);
    ~PgReplicationStream();

    PgReplicationStream(const PgReplicationStream&) = delete;
    PgReplicationStream& operator=(const PgReplicationStream&) = delete;

    // The socket to wait on for reading.
    int socket() const;

    // Hands over every message that has arrived, without waiting for more. Answers the server's
    // requests for a status, and tells it every `statusInterval` how far the stream was read
    // (so that it may recycle the log) and asks for an answer: when nothing at all has come for
    // `silenceLimit`, the connection is taken for dead (a network cut shows no closed socket).
    void receive(const MessageHandler& handler, Clock::time_point now);

    static constexpr std::chrono::seconds statusInterval { 5 };
    static constexpr std::chrono::seconds silenceLimit { 20 };

private:
    void run(const std::string& command, int expectedStatus, const std::atomic<bool>& stopping);
    void handle(std::string_view data, const MessageHandler& handler, Clock::time_point now);
    void sendStatus(bool replyRequested, Clock::time_point now);
    [[noreturn]] void streamEnded() const;
    [[noreturn]] void fail(const std::string& what) const;

    struct Finish {
        void operator()(pg_conn* connection) const;
    };
    std::unique_ptr<pg_conn, Finish> m_connection;
    // The furthest position of the log the server has reported, all of it handed over.
    std::uint64_t m_read = 0;
    Clock::time_point m_lastStatus;
    Clock::time_point m_lastHeard;
};

} // namespace server

#include "server/store/PgReplicationStream.h"

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>

#include <poll.h>

namespace server {

namespace {

// How long a wait for the server's answer to a command lasts before `stopping` is asked again.
constexpr int commandPollMs = 100;

std::uint64_t readNumber(std::string_view bytes, std::size_t offset)
{
    std::uint64_t value = 0;
    for (std::size_t i = offset; i < offset + 8; ++i)
        value = (value << 8) | std::uint8_t(bytes[i]);
    return value;
}

void writeNumber(char* out, std::uint64_t value)
{
    for (int i = 7; i >= 0; --i) {
        out[i] = char(value & 0xff);
        value >>= 8;
    }
}

// The server's clock unit in status messages: microseconds since 2000-01-01 UTC.
std::uint64_t serverTime()
{
    constexpr std::int64_t unixTo2000 = 946'684'800;
    const auto sinceUnix
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    return std::uint64_t(sinceUnix.count() - unixTo2000 * 1'000'000);
}

// XLogData: 'w', start and end of the log, the server's clock, then the message.
constexpr std::size_t dataHeader = 1 + 8 + 8 + 8;
// Keepalive: 'k', end of the log, the server's clock, whether it wants an answer now.
constexpr std::size_t keepaliveSize = 1 + 8 + 8 + 1;

} // namespace

PgReplicationStream::PgReplicationStream(
    const std::string& url, const char* applicationName, const char* publication, const std::atomic<bool>& stopping)
{
    // The URL goes first: the entries after it win over what it says.
    const char* keywords[] = { "dbname", "replication", "application_name", nullptr };
    const char* values[] = { url.c_str(), "database", applicationName, nullptr };
    m_connection.reset(PQconnectdbParams(keywords, values, 1));
    if (PQstatus(m_connection.get()) != CONNECTION_OK)
        fail("connecting for replication");
    // Temporary slots die with their connection, so a live backend's process id names one uniquely.
    const std::string slot = "quibly_feed_" + std::to_string(PQbackendPID(m_connection.get()));
    run("CREATE_REPLICATION_SLOT " + slot + " TEMPORARY LOGICAL pgoutput NOEXPORT_SNAPSHOT", PGRES_TUPLES_OK, stopping);
    run("START_REPLICATION SLOT " + slot + " LOGICAL 0/0 (proto_version '1', publication_names '" + publication
            + "', messages 'true')",
        PGRES_COPY_BOTH, stopping);
    m_lastStatus = m_lastHeard = Clock::now();
}

PgReplicationStream::~PgReplicationStream() = default;

void PgReplicationStream::Finish::operator()(pg_conn* connection) const
{
    PQfinish(connection);
}

int PgReplicationStream::socket() const
{
    return PQsocket(m_connection.get());
}

void PgReplicationStream::run(const std::string& command, int expectedStatus, const std::atomic<bool>& stopping)
{
    if (!PQsendQuery(m_connection.get(), command.c_str()))
        fail("sending a command");
    while (PQisBusy(m_connection.get())) {
        pollfd descriptor { PQsocket(m_connection.get()), POLLIN, 0 };
        ::poll(&descriptor, 1, commandPollMs);
        if (stopping)
            throw std::runtime_error("stopped while starting replication");
        if (!PQconsumeInput(m_connection.get()))
            fail("waiting for a command");
    }
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQgetResult(m_connection.get()), PQclear);
    if (!result || PQresultStatus(result.get()) != expectedStatus)
        fail("running " + command.substr(0, command.find(' ')));
    if (expectedStatus == PGRES_COPY_BOTH)
        return;
    // The end of the command's results.
    while (PGresult* rest = PQgetResult(m_connection.get()))
        PQclear(rest);
}

void PgReplicationStream::receive(const MessageHandler& handler, Clock::time_point now)
{
    if (!PQconsumeInput(m_connection.get()))
        fail("reading the stream");
    for (;;) {
        char* buffer = nullptr;
        const int size = PQgetCopyData(m_connection.get(), &buffer, 1);
        if (size == 0)
            break;
        if (size == -1)
            streamEnded();
        if (size < 0)
            fail("reading the stream");
        const std::unique_ptr<char, decltype(&PQfreemem)> owned(buffer, PQfreemem);
        m_lastHeard = now;
        handle(std::string_view(buffer, std::size_t(size)), handler, now);
    }
    if (now - m_lastStatus >= statusInterval)
        sendStatus(true, now);
    if (now - m_lastHeard >= silenceLimit)
        throw std::runtime_error("the replication connection went silent");
}

void PgReplicationStream::handle(std::string_view data, const MessageHandler& handler, Clock::time_point now)
{
    if (data.size() >= dataHeader && data[0] == 'w') {
        handler(data.substr(dataHeader));
        m_read = std::max(m_read, readNumber(data, 1));
    } else if (data.size() >= keepaliveSize && data[0] == 'k') {
        m_read = std::max(m_read, readNumber(data, 1));
        if (data[keepaliveSize - 1])
            sendStatus(false, now);
    }
}

void PgReplicationStream::sendStatus(bool replyRequested, Clock::time_point now)
{
    // Written, flushed and applied are one position here: what was handed over is done with.
    char message[1 + 8 * 4 + 1];
    message[0] = 'r';
    writeNumber(message + 1, m_read);
    writeNumber(message + 9, m_read);
    writeNumber(message + 17, m_read);
    writeNumber(message + 25, serverTime());
    message[33] = replyRequested ? 1 : 0;
    if (PQputCopyData(m_connection.get(), message, int(sizeof message)) != 1 || PQflush(m_connection.get()) != 0)
        fail("sending a status");
    m_lastStatus = now;
}

void PgReplicationStream::streamEnded() const
{
    // The server's reason (a termination, a shutdown) comes as the result that ends the stream.
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQgetResult(m_connection.get()), PQclear);
    std::string message = result ? PQresultErrorMessage(result.get()) : "";
    message = message.substr(0, message.find('\n'));
    throw std::runtime_error("replication: the server ended the stream: " + message);
}

void PgReplicationStream::fail(const std::string& what) const
{
    // The first line only: the rest (DETAIL, HINT) may say more than a log should.
    std::string message = m_connection ? PQerrorMessage(m_connection.get()) : "out of memory";
    message = message.substr(0, message.find('\n'));
    throw std::runtime_error("replication: " + what + ": " + message);
}

} // namespace server

#pragma once

#include <pqxx/connection>

#include <libpq-fe.h>

#include <string>

namespace server {

// A libpqxx connection that also hands out its libpq handle: libpqxx 6 has no pipeline mode,
// so the write path sends its statements through libpq on the same session (PgPipeline) while
// the stores keep using libpqxx. It connects exactly once: libpqxx would otherwise open a new
// session behind an open transaction after a lost one, and PgConnection decides that itself.
class PgRawConnection final : public pqxx::connection_base {
public:
    // Connects at once; throws pqxx::broken_connection when that fails.
    explicit PgRawConnection(const std::string& url);
    ~PgRawConnection() noexcept;

    PgRawConnection(const PgRawConnection&) = delete;
    PgRawConnection& operator=(const PgRawConnection&) = delete;

    // Null once the connection was closed.
    PGconn* handle() const { return m_policy.handle(); }

private:
    class Policy final : public pqxx::connect_direct {
    public:
        explicit Policy(const std::string& url);
        pqxx::connectionpolicy::handle do_startconnect(pqxx::connectionpolicy::handle orig) override;
        pqxx::connectionpolicy::handle do_dropconnect(pqxx::connectionpolicy::handle orig) noexcept override;
        pqxx::connectionpolicy::handle do_disconnect(pqxx::connectionpolicy::handle orig) noexcept override;
        PGconn* handle() const { return m_handle; }

    private:
        PGconn* m_handle = nullptr;
        bool m_connected = false;
    };

    // Declared in this order: the policy is built from the options.
    std::string m_options;
    Policy m_policy;
};

} // namespace server

/*
 * Lets a libpqxx connection start one session and keeps that session's libpq handle for callers.
 * The policy's hooks note the handle on connecting and clear it on a drop or disconnect.
 */
#include "server/store/PgRawConnection.h"

#include <pqxx/except>

namespace server {

PgRawConnection::Policy::Policy(const std::string& url)
    : pqxx::connect_direct(url)
{
}

pqxx::connectionpolicy::handle PgRawConnection::Policy::do_startconnect(pqxx::connectionpolicy::handle orig)
{
    if (orig)
        return orig;
    // m_connected stays true after a drop, so a later attempt to reconnect ends here.
    if (m_connected)
        throw pqxx::broken_connection("the connection was lost");
    m_handle = pqxx::connect_direct::do_startconnect(orig);
    m_connected = true;
    return m_handle;
}

pqxx::connectionpolicy::handle PgRawConnection::Policy::do_dropconnect(pqxx::connectionpolicy::handle orig) noexcept
{
    m_handle = nullptr;
    return pqxx::connect_direct::do_dropconnect(orig);
}

pqxx::connectionpolicy::handle PgRawConnection::Policy::do_disconnect(pqxx::connectionpolicy::handle orig) noexcept
{
    m_handle = nullptr;
    return pqxx::connect_direct::do_disconnect(orig);
}

PgRawConnection::PgRawConnection(const std::string& url)
    : pqxx::connection_base(m_policy)
    , m_options(url)
    , m_policy(m_options)
{
    init();
}

PgRawConnection::~PgRawConnection() noexcept
{
    // Closes while m_policy still exists; members are destroyed before the base class.
    close();
}

} // namespace server

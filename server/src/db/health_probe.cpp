/*
 * Tells the health path whether the database responds, using one connection kept across calls. A
 * try-lock lets one caller check at a time while the others return the last answer, and a
 * one-second gate skips a check made too soon after the last. A failure drops the connection so
 * the next check reconnects. Only changes between answering and not answering are logged.
 */
#include "db/health_probe.hpp"

#include "app/logging.hpp"
#include "common/text.hpp"

#include <pqxx/pqxx>

namespace vantlock::api {

namespace {

DatabaseSettings quick(DatabaseSettings settings) {
    settings.connect_timeout_seconds = 2; // the health check's client gives up after 3 s
    return settings;
}

} // namespace

HealthProbe::HealthProbe(const DatabaseSettings &settings, const std::string &database)
    : m_connection_string(connection_string(quick(settings), database)) {}

bool HealthProbe::database_ok() {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return m_ok;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - m_checked_at < std::chrono::seconds(1)) {
        return m_ok;
    }
    // Lets only a change of state be logged: one warning when answers stop and one note when they
    // return.
    const bool was_ok = m_ok;
    try {
        if (!m_connection || !m_connection->is_open()) {
            m_connection = std::make_unique<pqxx::connection>(m_connection_string);
        }
        pqxx::nontransaction query(*m_connection);
        // Caps the probe on the server at one second, so a hung database holds the mutex only
        // briefly.
        query.exec0("SET statement_timeout = 1000");
        query.exec("SELECT 1");
        m_ok = true;
    } catch (const std::exception &error) {
        m_connection.reset();
        m_ok = false;
        if (was_ok) {
            log_warn("health: the database does not answer: " + one_line(error.what()));
        }
    }
    if (m_ok && !was_ok) {
        log_info("health: the database answers again");
    }
    // Stamped after the check, so the one-second gate counts from when this answer was known.
    m_checked_at = std::chrono::steady_clock::now();
    return m_ok;
}

} // namespace vantlock::api

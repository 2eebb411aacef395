/*
 * Keeps the throttle's failures in the control database's sign_in_failures table. Times pass as
 * fractional epoch seconds in both directions. `load` reads the window's rows at start-up. `add`
 * inserts a row and deletes rows that have aged out, and `clear` marks an account's rows. Errors
 * in `add` and `clear` are logged and dropped.
 */
#include "auth/sign_in_failures.hpp"

#include "app/logging.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"

#include <pqxx/pqxx>

namespace vantlock::api {

namespace {

// Kept as a double so that to_timestamp keeps fractions of a second.
double epoch_seconds(LoginThrottle::Clock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

} // namespace

std::vector<LoginThrottle::Failure> SignInFailureStore::load(LoginThrottle::Clock::time_point since) {
    std::vector<LoginThrottle::Failure> failures;
    auto lease = m_pools.lease(m_control_database);
    pqxx::nontransaction query(*lease);
    // Errors here are not caught, so they reach the throttle's constructor.
    for (const auto &row : query.exec_params("SELECT account, extract(epoch FROM failed_at)::float8, cleared "
                                             "FROM sign_in_failures WHERE failed_at > to_timestamp($1)",
                                             epoch_seconds(since))) {
        const auto at = std::chrono::duration_cast<LoginThrottle::Clock::duration>(
            std::chrono::duration<double>(row[1].as<double>()));
        failures.push_back({row[0].as<std::string>(), LoginThrottle::Clock::time_point(at), row[2].as<bool>()});
    }
    return failures;
}

void SignInFailureStore::add(const std::string &account, LoginThrottle::Clock::time_point at) {
    try {
        auto lease = m_pools.lease(m_control_database);
        pqxx::work work(*lease);
        // The insert and the deletion of aged-out rows share one transaction, so the table is
        // pruned on every failed sign-in.
        work.exec_params0("INSERT INTO sign_in_failures (account, failed_at) VALUES ($1, to_timestamp($2))", account,
                          epoch_seconds(at));
        // What has left the window counts for nothing any more.
        work.exec_params0("DELETE FROM sign_in_failures WHERE failed_at < now() - make_interval(secs => $1)",
                          static_cast<double>(m_window.count()));
        work.commit();
    } catch (const std::exception &error) {
        log_warn("could not keep a failed sign-in: " + one_line(error.what()));
    }
}

void SignInFailureStore::clear(const std::string &account) {
    try {
        auto lease = m_pools.lease(m_control_database);
        pqxx::nontransaction query(*lease);
        // Rows are marked rather than deleted, so after a restart they still count toward the
        // machine-wide ceiling, as the throttle's constructor expects.
        query.exec_params0("UPDATE sign_in_failures SET cleared = true WHERE account = $1 AND NOT cleared", account);
    } catch (const std::exception &error) {
        log_warn("could not clear the failed sign-ins of an account: " + one_line(error.what()));
    }
}

} // namespace vantlock::api

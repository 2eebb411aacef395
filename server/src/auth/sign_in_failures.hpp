/*
 * Declares the throttle's store backed by the control database; the store leases connections from
 * the pool set for each call.
 */
#pragma once

#include "auth/login_throttle.hpp"

#include <chrono>
#include <string>

namespace vantlock::api {

class PoolSet;

// The throttle's failures in the control database.
class SignInFailureStore : public LoginThrottle::Store {
public:
    SignInFailureStore(PoolSet &pools, std::string control_database, std::chrono::seconds window)
        : m_pools(pools), m_control_database(std::move(control_database)), m_window(window) {}

    std::vector<LoginThrottle::Failure> load(LoginThrottle::Clock::time_point since) override;
    void add(const std::string &account, LoginThrottle::Clock::time_point at) override;
    void clear(const std::string &account) override;

private:
    PoolSet &m_pools;
    std::string m_control_database;
    // The throttle's window, used to delete rows older than it when a failure is added.
    std::chrono::seconds m_window;
};

} // namespace vantlock::api

#pragma once

#include "db/connection_settings.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <pqxx/connection>
#include <string>

namespace vantlock::api {

// Whether the database answers, for the health path. One connection of its own, checked at most once a
// second; callers that find a check running take the last answer instead of waiting, so the health path
// stays fast under load and when the database hangs.
class HealthProbe {
public:
    explicit HealthProbe(const DatabaseSettings &settings, const std::string &database);
    bool database_ok();

private:
    std::string m_connection_string;
    std::mutex m_mutex;
    std::unique_ptr<pqxx::connection> m_connection;
    std::chrono::steady_clock::time_point m_checked_at{};
    std::atomic<bool> m_ok{true};
};

} // namespace vantlock::api

#include "auth/login_throttle.hpp"

namespace vantlock::api {

namespace {

std::string account_key(const std::string &account) {
    return "a:" + account;
}
std::string client_key(const std::string &client) {
    return "c:" + client;
}

} // namespace

void LoginThrottle::prune(std::deque<Clock::time_point> &failures, Clock::time_point now) const {
    while (!failures.empty() && failures.front() + m_limits.window <= now) {
        failures.pop_front();
    }
}

std::optional<std::chrono::seconds> LoginThrottle::wait_for(const std::string &key, std::size_t limit,
                                                            Clock::time_point now) {
    const auto found = m_failures.find(key);
    if (found == m_failures.end()) {
        return std::nullopt;
    }
    prune(found->second, now);
    if (found->second.size() < limit) {
        if (found->second.empty()) {
            m_failures.erase(found);
        }
        return std::nullopt;
    }
    const auto free_at = found->second[found->second.size() - limit] + m_limits.window;
    return std::chrono::ceil<std::chrono::seconds>(free_at - now);
}

std::optional<std::chrono::seconds> LoginThrottle::blocked(const std::string &account, const std::string &client) {
    const std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    auto account_wait = wait_for(account_key(account), m_limits.per_account, now);
    auto client_wait = wait_for(client_key(client), m_limits.per_client, now);
    if (account_wait && client_wait) {
        return std::max(*account_wait, *client_wait);
    }
    return account_wait ? account_wait : client_wait;
}

void LoginThrottle::record_failure(const std::string &account, const std::string &client) {
    const std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    for (const auto &key : {account_key(account), client_key(client)}) {
        auto &failures = m_failures[key];
        prune(failures, now);
        failures.push_back(now);
    }
}

void LoginThrottle::record_success(const std::string &account) {
    const std::lock_guard lock(m_mutex);
    m_failures.erase(account_key(account));
}

std::string throttle_message(std::chrono::seconds wait) {
    const auto minutes = std::max<long long>(1, (wait.count() + 59) / 60);
    return "Too many sign-in attempts. Try again in " + std::to_string(minutes) +
           (minutes == 1 ? " minute." : " minutes.");
}

} // namespace vantlock::api

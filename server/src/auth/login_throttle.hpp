#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vantlock::api {

// Counts failed sign-ins (and reset-code guesses) per account and per client in a sliding window. Once a key
// reaches its limit, further attempts are refused until its oldest failure leaves the window, whether or not
// the password would have been right: otherwise a guesser learns the answer from the refusal.
class LoginThrottle {
public:
    struct Limits {
        std::size_t per_account = 5;
        std::size_t per_client = 20;
        std::chrono::seconds window = std::chrono::minutes(15);
    };

    explicit LoginThrottle(Limits limits) : m_limits(limits) {}
    LoginThrottle() : LoginThrottle(Limits{}) {}

    // How long the caller must wait, when it must.
    std::optional<std::chrono::seconds> blocked(const std::string &account, const std::string &client);
    void record_failure(const std::string &account, const std::string &client);
    void record_success(const std::string &account);

private:
    using Clock = std::chrono::steady_clock;
    std::optional<std::chrono::seconds> wait_for(const std::string &key, std::size_t limit, Clock::time_point now);
    void prune(std::deque<Clock::time_point> &failures, Clock::time_point now) const;

    Limits m_limits;
    std::mutex m_mutex;
    std::map<std::string, std::deque<Clock::time_point>> m_failures;
};

// "Too many sign-in attempts. Try again in N minute(s)."
std::string throttle_message(std::chrono::seconds wait);

} // namespace vantlock::api

#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantlock::api {

// Counts failed sign-ins (and wrong reset codes and current passwords) per account of a workspace in a
// sliding window. Once an account reaches its limit, further attempts on it are refused until its oldest
// failure leaves the window, whether or not the password would have been right: otherwise a guesser learns
// the answer from the refusal. Every client here is 127.0.0.1, so a client address tells nothing; what stops
// a guesser who spreads over many accounts is a machine-wide ceiling far above what people type.
// A success clears its account's count. Counts survive a restart through the store.
class LoginThrottle {
public:
    using Clock = std::chrono::system_clock;

    struct Limits {
        std::size_t per_account = 5;
        std::size_t machine_wide = 500;
        std::chrono::seconds window = std::chrono::minutes(15);
    };

    struct Failure {
        std::string account;
        Clock::time_point at;
        bool cleared = false; // by a later success: counts for the ceiling only
    };

    // Where failures are kept across restarts. Its failures must not stop a sign-in: the counts in memory
    // still hold for this run.
    class Store {
    public:
        virtual ~Store() = default;
        virtual std::vector<Failure> load(Clock::time_point since) = 0;
        virtual void add(const std::string &account, Clock::time_point at) = 0;
        virtual void clear(const std::string &account) = 0;
    };

    explicit LoginThrottle(Limits limits, Store *store = nullptr);
    LoginThrottle() : LoginThrottle(Limits{}) {}

    // The key an account is counted under: the same e-mail in another workspace is another account.
    static std::string account_key(std::string_view workspace, std::string_view email);

    // How long the caller must wait, when it must. `account` is an `account_key`.
    std::optional<std::chrono::seconds> blocked(const std::string &account);
    void record_failure(const std::string &account);
    void record_success(const std::string &account);

private:
    std::optional<std::chrono::seconds> wait_for(std::deque<Clock::time_point> &failures, std::size_t limit,
                                                 Clock::time_point now) const;
    void prune(std::deque<Clock::time_point> &failures, Clock::time_point now) const;

    Limits m_limits;
    Store *m_store;
    std::mutex m_mutex;
    std::map<std::string, std::deque<Clock::time_point>> m_failures;
    std::deque<Clock::time_point> m_all; // every failure of the machine, for the ceiling
};

// "Too many sign-in attempts. Try again in N minute(s)."
std::string throttle_message(std::chrono::seconds wait);

} // namespace vantlock::api

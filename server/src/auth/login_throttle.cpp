/*
 * Throttles sign-in failures with sliding windows kept as time-sorted deques: one per account key
 * and one machine-wide. `blocked` prunes both and returns the longer wait. Record calls update
 * memory under the mutex and then the optional store outside it. The constructor rebuilds the
 * deques from the store, so counts carry over a restart.
 */
#include "auth/login_throttle.hpp"

#include "common/text.hpp"

#include <algorithm>

namespace vantlock::api {

std::string LoginThrottle::account_key(std::string_view workspace, std::string_view email) {
    // Lowercasing makes "A@x" and "a@x" the same account. The newline keeps the workspace part
    // from running into the email.
    return std::string(workspace) + "\n" + ascii_lower(email);
}

LoginThrottle::LoginThrottle(Limits limits, Store *store) : m_limits(limits), m_store(store) {
    if (m_store == nullptr) {
        return;
    }
    const auto now = Clock::now();
    auto failures = m_store->load(now - m_limits.window);
    // Sorting puts the oldest failure at the front of each deque, which is what prune and wait_for
    // rely on.
    std::ranges::sort(failures, {}, &Failure::at);
    for (const auto &failure : failures) {
        // Cleared failures count only toward the machine-wide ceiling.
        if (!failure.cleared) {
            m_failures[failure.account].push_back(failure.at);
        }
        m_all.push_back(failure.at);
    }
}

void LoginThrottle::prune(std::deque<Clock::time_point> &failures, Clock::time_point now) const {
    while (!failures.empty() && failures.front() + m_limits.window <= now) {
        failures.pop_front();
    }
}

std::optional<std::chrono::seconds> LoginThrottle::wait_for(std::deque<Clock::time_point> &failures, std::size_t limit,
                                                            Clock::time_point now) const {
    prune(failures, now);
    if (failures.size() < limit) {
        return std::nullopt;
    }
    // The failure at size minus limit is the one whose expiry drops the count below the limit. For
    // example, with limit 5, a 15-minute window and failures at minutes 0 through 4, the check at
    // minute 5 frees at minute 15, a wait of 10 minutes.
    const auto free_at = failures[failures.size() - limit] + m_limits.window;
    // Rounded up to whole seconds, with at least 1 second.
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(free_at - now));
}

std::optional<std::chrono::seconds> LoginThrottle::blocked(const std::string &account) {
    const std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    std::optional<std::chrono::seconds> account_wait;
    if (const auto found = m_failures.find(account); found != m_failures.end()) {
        account_wait = wait_for(found->second, m_limits.per_account, now);
        // Erasing the emptied deque keeps the map from growing with accounts whose failures have
        // all aged out.
        if (found->second.empty()) {
            m_failures.erase(found);
        }
    }
    const auto machine_wait = wait_for(m_all, m_limits.machine_wide, now);
    if (account_wait && machine_wait) {
        return std::max(*account_wait, *machine_wait);
    }
    return account_wait ? account_wait : machine_wait;
}

void LoginThrottle::record_failure(const std::string &account) {
    const auto now = Clock::now();
    {
        const std::lock_guard lock(m_mutex);
        auto &failures = m_failures[account];
        prune(failures, now);
        failures.push_back(now);
        prune(m_all, now);
        m_all.push_back(now);
    }
    // The store is written after the lock is released, so a slow database does not hold up other
    // sign-ins.
    if (m_store != nullptr) {
        m_store->add(account, now);
    }
}

void LoginThrottle::record_success(const std::string &account) {
    bool had_failures = false;
    {
        const std::lock_guard lock(m_mutex);
        // A success clears only the account's count; its failures still count toward the
        // machine-wide ceiling.
        had_failures = m_failures.erase(account) > 0;
    }
    if (had_failures && m_store != nullptr) {
        m_store->clear(account);
    }
}

std::string throttle_message(std::chrono::seconds wait) {
    // Rounds up to whole minutes, at least 1: 61 seconds gives "2 minutes", and 0 gives "1
    // minute".
    const auto minutes = std::max<long long>(1, (wait.count() + 59) / 60);
    return "Too many sign-in attempts. Try again in " + std::to_string(minutes) +
           (minutes == 1 ? " minute." : " minutes.");
}

} // namespace vantlock::api

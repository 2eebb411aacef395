#pragma once

#include "http/request_context.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace vantlock::api {

// What the gate last read about a signed-in session: the caller as the database described them, with their
// session still open. Every workspace request would otherwise pay a query for it; an entry lives a moment
// only, so a change made behind this server's back (another process, a restore) still takes effect within
// that moment, and this server's own identity writes drop the entries they touch at once.
class CallerCache {
public:
    explicit CallerCache(std::chrono::milliseconds lifetime, std::size_t capacity = 20000)
        : m_lifetime(lifetime), m_capacity(capacity) {}

    std::optional<Caller> find(std::string_view workspace, long long user, std::string_view session);
    void store(std::string_view workspace, long long user, std::string_view session, const Caller &caller);
    // After a change to a user (rights, seat, sessions, removal).
    void forget_user(std::string_view workspace, long long user);
    // After a change that may touch anyone in the workspace (a role's rights, a group).
    void forget_workspace(std::string_view workspace);

private:
    using Clock = std::chrono::steady_clock;
    using Key = std::tuple<std::string, long long, std::string>;
    struct Entry {
        Caller caller;
        Clock::time_point until;
    };
    void drop_expired(Clock::time_point now);

    std::chrono::milliseconds m_lifetime;
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::map<Key, Entry, std::less<>> m_entries;
};

} // namespace vantlock::api

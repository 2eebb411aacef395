/*
 * Keeps callers read by the access gate in an ordered map keyed by workspace, user and session,
 * behind one mutex. Entries expire after a fixed lifetime, a lifetime of zero or less disables the
 * cache, and the map is emptied outright if it stays full. Identity writes call the forget methods
 * to remove entries early.
 */
#include "auth/caller_cache.hpp"

namespace vantlock::api {

std::optional<Caller> CallerCache::find(std::string_view workspace, long long user, std::string_view session) {
    if (m_lifetime.count() <= 0) {
        return std::nullopt;
    }
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(std::make_tuple(std::string(workspace), user, std::string(session)));
    if (found == m_entries.end()) {
        return std::nullopt;
    }
    // An expired entry is erased on lookup, so a stale caller is never returned.
    if (found->second.until <= Clock::now()) {
        m_entries.erase(found);
        return std::nullopt;
    }
    return found->second.caller;
}

void CallerCache::store(std::string_view workspace, long long user, std::string_view session, const Caller &caller) {
    if (m_lifetime.count() <= 0) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    // Expired entries are dropped first. Only if the map is still at capacity is everything
    // cleared, which costs each session one re-read.
    if (m_entries.size() >= m_capacity) {
        drop_expired(now);
        if (m_entries.size() >= m_capacity) {
            m_entries.clear(); // only a flood of distinct sessions gets here; they are read again
        }
    }
    m_entries.insert_or_assign(Key(workspace, user, session), Entry{caller, now + m_lifetime});
}

void CallerCache::forget_user(std::string_view workspace, long long user) {
    const std::lock_guard lock(m_mutex);
    // Keys sort by workspace, then user, then session. The empty session is the smallest for that
    // pair, so lower_bound lands on the pair's first entry, and the loop walks to the end of that
    // run.
    const auto first = m_entries.lower_bound(std::make_tuple(std::string(workspace), user, std::string()));
    auto last = first;
    while (last != m_entries.end() && std::get<0>(last->first) == workspace && std::get<1>(last->first) == user) {
        ++last;
    }
    m_entries.erase(first, last);
}

void CallerCache::forget_workspace(std::string_view workspace) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const auto &entry) { return std::get<0>(entry.first) == workspace; });
}

void CallerCache::drop_expired(Clock::time_point now) {
    std::erase_if(m_entries, [&](const auto &entry) { return entry.second.until <= now; });
}

} // namespace vantlock::api

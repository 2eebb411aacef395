#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vantlock::api::testing {

// Opens `listen_port` only after `delay`, then forwards every connection to `target_port` on 127.0.0.1:
// a database that comes up late, as seen from a client.
class DelayedForwarder {
public:
    DelayedForwarder(std::uint16_t listen_port, std::uint16_t target_port, std::chrono::milliseconds delay);
    ~DelayedForwarder();
    DelayedForwarder(const DelayedForwarder &) = delete;
    DelayedForwarder &operator=(const DelayedForwarder &) = delete;
    DelayedForwarder(DelayedForwarder &&) = delete;
    DelayedForwarder &operator=(DelayedForwarder &&) = delete;

private:
    void run(std::chrono::milliseconds delay);

    std::uint16_t m_listen_port;
    std::uint16_t m_target_port;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_listener{-1};
    std::mutex m_mutex;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_pumps;
    std::thread m_thread;
};

} // namespace vantlock::api::testing

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock::platform {

// True when a TCP connection to 127.0.0.1:`port` succeeds within `timeout`; the connection is closed at once.
bool port_accepts(std::uint16_t port, std::chrono::milliseconds timeout);

// Connects to 127.0.0.1:`port`, sends `request` whole and reads until the peer closes the connection.
// Returns at most the first `keep` bytes of the answer; nothing when the connection, the send or a receive
// fails or a receive waits longer than `receive_timeout`.
std::optional<std::string> exchange_once(std::uint16_t port, std::string_view request,
                                         std::chrono::milliseconds connect_timeout,
                                         std::chrono::milliseconds receive_timeout, std::size_t keep);

} // namespace vantlock::platform

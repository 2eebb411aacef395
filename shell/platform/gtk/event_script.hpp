#pragma once

#include <span>
#include <string>

namespace vantlock::gtk {

struct BridgeEvent {
    std::string name;
    std::string payload_json;
};

// The script that hands a batch of events to the page's bridge. Names and payloads enter it only as
// escaped string literals (pure ASCII, no line terminators), and the page parses each payload itself, so
// no payload text, however hostile or malformed, can become code.
std::string event_batch_script(std::span<const BridgeEvent> events);

} // namespace vantlock::gtk

#pragma once

#include <string>
#include <string_view>

namespace vantlock {

// What the local services need of the application.
class EventSink {
public:
    EventSink() = default;
    EventSink(const EventSink &) = delete;
    EventSink &operator=(const EventSink &) = delete;
    EventSink(EventSink &&) = delete;
    EventSink &operator=(EventSink &&) = delete;
    virtual ~EventSink() = default;

    // Thread-safe; called from any thread, never while a manager lock is held.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    // False once the application no longer holds the manager (exit has begun).
    [[nodiscard]] virtual bool manager_registered() const = 0;
};

} // namespace vantlock

#pragma once

#include "platform/gtk/event_script.hpp"
#include "platform/window_shell.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vantlock::gtk {

// Events posted from any thread wait here under a mutex; the first post after a drain schedules one idle
// callback on the default main context, which hands everything pending to the delivery function in one
// batch. Never g_main_context_invoke: called from a worker it may run the callback right there.
class EventQueue final : public EventPort, public std::enable_shared_from_this<EventQueue> {
public:
    using Delivery = std::function<void(std::vector<BridgeEvent> batch)>;

    // Main thread only. Batches drained while no delivery is set are dropped.
    void set_delivery(Delivery delivery);

protected:
    void post_impl(std::string_view event, std::string payload_json) override;

private:
    void drain();

    std::mutex m_mutex;
    std::vector<BridgeEvent> m_pending;
    bool m_drain_scheduled = false;
    Delivery m_delivery; // touched on the main thread only
};

} // namespace vantlock::gtk

/*
 * Moves events posted on any thread onto the GLib main loop. post_impl appends under the mutex and
 * keeps at most one idle drain pending. drain takes the whole pending list and hands it to the
 * delivery function as one batch.
 */
#include "platform/gtk/event_queue.hpp"

#include <glib.h>

namespace vantlock::gtk {

void EventQueue::set_delivery(Delivery delivery) {
    m_delivery = std::move(delivery);
}

void EventQueue::post_impl(std::string_view event, std::string payload_json) {
    bool schedule = false;
    {
        const std::lock_guard lock(m_mutex);
        m_pending.push_back({std::string(event), std::move(payload_json)});
        schedule = !m_drain_scheduled;
        m_drain_scheduled = true;
    }
    if (!schedule) {
        return;
    }
    // The idle source keeps the queue alive until it has run.
    auto *keep = new std::shared_ptr<EventQueue>(shared_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<EventQueue> *>(data))->drain();
            return G_SOURCE_REMOVE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<EventQueue> *>(data); });
}

void EventQueue::drain() {
    std::vector<BridgeEvent> batch;
    {
        const std::lock_guard lock(m_mutex);
        batch.swap(m_pending);
        // Clearing the flag before delivery lets posts made meanwhile schedule a fresh drain; the
        // delivery itself runs outside the lock.
        m_drain_scheduled = false;
    }
    if (m_delivery && !batch.empty()) {
        m_delivery(std::move(batch));
    }
}

} // namespace vantlock::gtk

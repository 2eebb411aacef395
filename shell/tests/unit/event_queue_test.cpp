/*
 * Stress-tests EventQueue, which accepts events posted through EventPort from any thread. It hands
 * them in batches to a delivery callback that runs on the GLib main context. Four threads each
 * post 500 payloads of the form producer:index. The test thread then pumps the default context
 * until all 2000 arrive or 30 seconds pass, and checks the delivering thread and per-producer
 * order.
 */
#include "platform/gtk/event_queue.hpp"

#include <chrono>
#include <glib.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace vantlock::gtk {
namespace {

// Events posted from many threads all reach the page, each thread's in its own order, and only ever on the
// thread that runs the main loop.
TEST(EventQueue, DeliversEveryEventOnTheMainLoopInPostingOrder) {
    constexpr int producers = 4;
    constexpr int per_producer = 500;
    auto queue = std::make_shared<EventQueue>();
    const auto main_thread = std::this_thread::get_id();
    std::vector<BridgeEvent> delivered;
    bool off_main_thread = false;
    // The callback captures locals by reference; that holds only because delivery runs inside
    // g_main_context_iteration on this thread, which the flag verifies.
    queue->set_delivery([&](std::vector<BridgeEvent> batch) {
        off_main_thread = off_main_thread || std::this_thread::get_id() != main_thread;
        std::move(batch.begin(), batch.end(), std::back_inserter(delivered));
    });

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&queue, p] {
            for (int i = 0; i < per_producer; ++i) {
                // Posting through the base pointer exercises the EventPort interface that
                // producers see.
                std::shared_ptr<EventPort> port = queue;
                port->post("backend://log", std::to_string(p) + ":" + std::to_string(i));
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    // Guard against a hang only; nothing here measures speed.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (delivered.size() < std::size_t{producers * per_producer} && std::chrono::steady_clock::now() < give_up) {
        // FALSE means no source was dispatched; since may_block is FALSE the call never waits, so
        // a short sleep avoids spinning.
        if (g_main_context_iteration(nullptr, FALSE) == FALSE) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ASSERT_EQ(delivered.size(), std::size_t{producers * per_producer});
    EXPECT_FALSE(off_main_thread);
    // next[p] is the index expected next from producer p; only order within each producer is
    // checked, since producers may interleave.
    std::vector<int> next(producers, 0);
    for (const auto &event : delivered) {
        const auto colon = event.payload_json.find(':');
        const int producer = std::stoi(event.payload_json.substr(0, colon));
        const int index = std::stoi(event.payload_json.substr(colon + 1));
        EXPECT_EQ(index, next[producer]) << "producer " << producer;
        next[producer] = index + 1;
    }
}

} // namespace
} // namespace vantlock::gtk

/*
 * Holds one process-wide diagnostic sink in an atomic shared_ptr, so set_sink and write may run on
 * different threads at once.
 */
#include "backend/diagnostic_log.hpp"

#include <atomic>
#include <memory>

namespace vantlock::diagnostic {

namespace {

std::atomic<std::shared_ptr<const Sink>> &installed_sink() {
    static std::atomic<std::shared_ptr<const Sink>> sink;
    return sink;
}

} // namespace

void set_sink(Sink sink) {
    installed_sink().store(sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr);
}

void write(Level level, std::string_view line) {
    // The loaded copy keeps the sink alive through the call even if set_sink replaces it
    // meanwhile.
    if (const auto sink = installed_sink().load()) {
        (*sink)(level, line);
    }
}

} // namespace vantlock::diagnostic

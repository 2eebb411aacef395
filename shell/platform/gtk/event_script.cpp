/*
 * Builds one JavaScript statement that hands all events to window.__VANTLOCK_BRIDGE__.__deliver as
 * [name, payload text] pairs; when the bridge is absent the statement does nothing.
 */
#include "platform/gtk/event_script.hpp"

#include "backend/json_text.hpp"

namespace vantlock::gtk {

std::string event_batch_script(std::span<const BridgeEvent> events) {
    std::string script = "(function(b){if(b&&b.__deliver){b.__deliver([";
    bool first = true;
    for (const auto &event : events) {
        if (!first) {
            script += ',';
        }
        first = false;
        script += '[';
        script += json_string(event.name);
        script += ',';
        script += json_string(event.payload_json);
        script += ']';
    }
    script += "]);}})(window.__VANTLOCK_BRIDGE__);";
    return script;
}

} // namespace vantlock::gtk

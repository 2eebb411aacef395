#pragma once

#include <string_view>

namespace vantlock::gtk {

// The page reaches the shell through two message channels: commands with replies, and addresses to open.
inline constexpr std::string_view command_channel = "vantlock";
inline constexpr std::string_view open_channel = "vantlock_open";

// Defines window.__VANTLOCK_BRIDGE__ = { invoke(command, args) -> Promise, listen(event, handler) -> unlisten }
// at document start. Events arrive through its hidden `__deliver`, which the event scripts call.
std::string_view bridge_script();

// Sends primary clicks on target="_blank" links, and Ctrl/Shift clicks on any link, to the opener when the
// address is http:, https:, mailto: or tel:. Alt/Meta clicks and other schemes are left to the view.
std::string_view link_interception_script();

} // namespace vantlock::gtk

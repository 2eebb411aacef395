#pragma once

#include "assets/asset_server.hpp"

#include <set>
#include <string>
#include <string_view>

namespace vantlock {

struct WindowConfig {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::string start_url;
};

// What the page may do through the bridge; anything else is refused.
struct PermissionSet {
    std::set<std::string, std::less<>> commands;
    std::set<std::string, std::less<>> events;
    bool open_addresses = false;

    [[nodiscard]] bool allows_command(std::string_view name) const { return commands.contains(name); }
    [[nodiscard]] bool allows_event(std::string_view name) const { return events.contains(name); }
};

using AssetServeFn = assets::AssetResponse (*)(std::string_view path);

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowConfig main_window;
    PermissionSet permissions;
    AssetServeFn serve_asset = nullptr;
};

// The scheme, host and page the window starts on; the asset table answers everything under this origin.
inline constexpr std::string_view app_scheme = "app";
inline constexpr std::string_view app_host = "localhost";
inline constexpr std::string_view app_origin = "app://localhost";

// Builds the context from the compiled-in configuration and asset table. Throws std::runtime_error when
// the build carries no usable front-end.
AppContext generate_context();

} // namespace vantlock

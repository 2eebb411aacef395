/*
 * Fills an AppContext from the compiled-in app_config values. It grants the page the backend
 * command names, two event names and address opening. Before returning, it checks that the asset
 * table serves the start page and throws std::runtime_error if it does not.
 */
#include "lib/app_context.hpp"

#include "backend/app_config.hpp"
#include "lib/commands.hpp"

#include <stdexcept>

namespace vantlock {

AppContext generate_context() {
    AppContext context;
    context.product_name = std::string(app_config::product_name);
    context.version = std::string(app_config::version);
    context.identifier = std::string(app_config::identifier);

    context.main_window.label = std::string(app_config::window_label);
    context.main_window.title = std::string(app_config::window_title);
    context.main_window.width = app_config::window_width;
    context.main_window.height = app_config::window_height;
    context.main_window.min_width = app_config::window_min_width;
    context.main_window.min_height = app_config::window_min_height;
    context.main_window.start_url = std::string(app_origin) + "/" + std::string(app_config::start_page);

    for (const auto name : backend_command_names) {
        context.permissions.commands.emplace(name);
    }
    context.permissions.events = {"backend://status", "backend://log"};
    context.permissions.open_addresses = true;

    context.serve_asset = &assets::serve;
    // A build without its front-end would open on an empty window with no word of why.
    const std::string start_path = "/" + std::string(app_config::start_page);
    // The window's first load asks the asset server for this same path, so any status but 200
    // means the window would open on an error.
    if (context.serve_asset(start_path).status != 200) {
        throw std::runtime_error("the asset table has no " + start_path);
    }
    return context;
}

} // namespace vantlock

#pragma once

#include <string_view>

// What is compiled into the program about itself.
namespace vantlock::app_config {

inline constexpr std::string_view product_name = "Vantlock";
inline constexpr std::string_view version = "1.4.1";
// Names the per-user data folder when no other data folder is configured.
inline constexpr std::string_view identifier = "app.vantlock.desktop";

inline constexpr std::string_view window_label = "main";
inline constexpr std::string_view window_title = "Vantlock";
inline constexpr std::string_view start_page = "index.html";
inline constexpr int window_width = 1480;
inline constexpr int window_height = 920;
inline constexpr int window_min_width = 1080;
inline constexpr int window_min_height = 700;

// Development builds only: the front-end's development server.
inline constexpr std::string_view dev_frontend_url = "http://127.0.0.1:1430";

} // namespace vantlock::app_config

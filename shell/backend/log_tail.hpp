#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vantlock {

// The last `lines` lines of "backend-stdout.log", "backend.log" and "postgres.log" in the data folder's
// "logs", each under a "===== <name> =====" header line. Files that cannot be read as UTF-8 text are left
// out; with no data folder known yet the text is empty.
std::string log_tail_text(const std::filesystem::path &data_dir, std::size_t lines);

} // namespace vantlock

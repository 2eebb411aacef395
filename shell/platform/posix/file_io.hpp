#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vantlock::platform {

// Appends `bytes` with a single write to a file opened for appending (created if missing) and closes it
// again, so lines written this way by several threads never interleave inside a line.
bool append_whole(const std::filesystem::path &file, std::string_view bytes);

// Writes `content` into a new file that only the current user can read and write, replacing any file of
// that name (the old file's permissions are not inherited). An empty error code on success.
std::error_code write_private_file(const std::filesystem::path &file, std::string_view content);

} // namespace vantlock::platform

#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vantlock::platform {

// Appends `bytes` with a single write to a file opened for appending (created if missing, readable by the
// current user only) and closes it again, so lines written this way by several threads never interleave
// inside a line.
bool append_whole(const std::filesystem::path &file, std::string_view bytes);

// Writes `content` into a new file that only the current user can read and write, replacing any file of
// that name (the old file's permissions are not inherited). An empty error code on success.
std::error_code write_private_file(const std::filesystem::path &file, std::string_view content);

// Creates the folder (missing parents get the usual mode) and makes it the current user's alone: 0700, a
// folder made earlier with a wider mode included.
std::error_code make_private_folder(const std::filesystem::path &folder);

// Creates the file if it is missing, empties it when `empty`, and leaves it readable and writable by the
// current user only (0600), a file made earlier with a wider mode included.
std::error_code make_private_file(const std::filesystem::path &file, bool empty);

} // namespace vantlock::platform

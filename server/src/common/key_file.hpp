#pragma once

#include "common/result.hpp"

#include <filesystem>
#include <string_view>

namespace vantlock::api {

// Puts a new key file in place, readable by this user only: its folder is narrowed to the user, the bytes are
// written beside it under a unique name that is narrowed to 0600 while still empty, and then linked into place.
// Of two servers racing, the first key linked wins and both read that one back. The error names the file.
Result<Done> place_key_file(const std::filesystem::path &file, std::string_view bytes);

} // namespace vantlock::api

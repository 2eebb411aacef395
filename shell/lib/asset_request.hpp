#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantlock {

// The asset-table key a request address asks for: its path, percent-decoded, without query or fragment
// ("app://localhost/a%20b.js?v=1#x" gives "/a b.js"; the bare origin gives "/"). Nothing when the address
// is not under the app origin or its escapes are malformed.
std::optional<std::string> asset_path_for(std::string_view uri);

} // namespace vantlock

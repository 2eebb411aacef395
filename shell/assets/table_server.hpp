#pragma once

#include "asset_server.hpp"
#include "asset_table.hpp"

#include <string_view>

namespace vantlock::assets {

// What `serve` does, for any table: the production one, or the small one the tests build from a fixture.
AssetResponse serve_from(const AssetTable &table, std::string_view path);

} // namespace vantlock::assets

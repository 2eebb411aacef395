/*
 * Binds the public serving calls to the compiled-in asset table, so callers never pass a table
 * themselves.
 */
#include "asset_server.hpp"

#include "asset_table.hpp"
#include "table_server.hpp"

namespace vantlock::assets {

AssetResponse serve(std::string_view path) {
    return serve_from(embedded_asset_table(), path);
}

std::string_view content_security_policy() {
    return embedded_asset_table().content_security_policy;
}

} // namespace vantlock::assets

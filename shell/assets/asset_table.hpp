#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantlock::assets {

// One file of the built front-end. Its bytes are Brotli-compressed in the table's blob.
struct AssetEntry {
    std::string_view key; // "/index.html", "/assets/main-abc123.js"
    std::size_t offset;   // into the blob
    std::size_t compressed_size;
    std::size_t original_size;
};

// A minimal perfect-hash map over the entry keys, generated as constant data by vantlock-assetgen.
struct AssetTable {
    std::uint32_t bucket_seed;
    std::span<const std::uint32_t> slot_seeds; // one per bucket
    std::span<const AssetEntry> slots;         // every slot holds exactly one entry
    const unsigned char *blob;
    std::string_view content_security_policy;
};

// Two hashes and one key comparison; null when `key` is not in the table.
const AssetEntry *find_asset(const AssetTable &table, std::string_view key) noexcept;

// Defined by the generated source that a table library compiles in.
const AssetTable &embedded_asset_table();

} // namespace vantlock::assets

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantlock::assetgen {

// A minimal perfect hash over a set of keys, laid out for `vantlock::assets::find_asset`.
struct PerfectHashLayout {
    std::uint32_t bucket_seed = 0;
    std::vector<std::uint32_t> slot_seeds; // one per bucket
    std::vector<std::size_t> key_in_slot;  // slot -> index into the keys; as many slots as keys
};

// Throws GeneratorError for an empty or duplicated key set.
PerfectHashLayout build_perfect_hash(std::span<const std::string> keys);

} // namespace vantlock::assetgen

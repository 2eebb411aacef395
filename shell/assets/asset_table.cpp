/*
 * Looks up a key in the generated two-level perfect-hash table: the key's hash picks a bucket, and
 * that bucket's seed picks the slot.
 */
#include "asset_table.hpp"

#include "perfect_hash.hpp"

namespace vantlock::assets {

const AssetEntry *find_asset(const AssetTable &table, std::string_view key) noexcept {
    if (table.slots.empty() || table.slot_seeds.empty()) {
        return nullptr;
    }
    const std::size_t bucket = bucket_index(key, table.bucket_seed, table.slot_seeds.size());
    const std::size_t slot = slot_index(key, table.slot_seeds[bucket], table.slots.size());
    const AssetEntry &entry = table.slots[slot];
    // A perfect hash sends any string to some slot, so unknown keys are rejected only by this
    // comparison.
    return entry.key == key ? &entry : nullptr;
}

} // namespace vantlock::assets

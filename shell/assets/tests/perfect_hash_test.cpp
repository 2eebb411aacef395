/*
 * Tests build_perfect_hash on sets of near-identical key names, from one key up to twenty
 * thousand. Every key must hold exactly one slot and be found through find_asset, the lookup the
 * served table uses. Unknown keys must not be found, and an empty set or a duplicate key must be
 * refused.
 */
#include "asset_table.hpp"
#include "generator_error.hpp"
#include "perfect_hash.hpp"
#include "perfect_hash_builder.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace vantlock::assetgen {
namespace {

std::vector<std::string> asset_like_keys(std::size_t count) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) {
        // Near-identical names, as a bundler's chunk names are.
        keys.push_back("/assets/chunk-" + std::to_string(i) + (i % 2 == 0 ? ".js" : ".css"));
    }
    return keys;
}

TEST(PerfectHash, EveryKeyLandsInItsOwnSlotAndIsFound) {
    for (const std::size_t count : {1U, 2U, 3U, 4U, 7U, 86U, 1000U, 20000U}) {
        SCOPED_TRACE(count);
        const std::vector<std::string> keys = asset_like_keys(count);
        const PerfectHashLayout layout = build_perfect_hash(keys);

        ASSERT_EQ(layout.key_in_slot.size(), keys.size());
        // Sorting the slot-to-key map and expecting 0, 1, 2 and so on proves it is a permutation:
        // no key is missing and none appears twice.
        std::vector<std::size_t> seen = layout.key_in_slot;
        std::sort(seen.begin(), seen.end());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            ASSERT_EQ(seen[i], i) << "slots do not hold every key exactly once";
        }

        // Look every key up through the same path the served table uses.
        std::vector<assets::AssetEntry> slots;
        for (const std::size_t key : layout.key_in_slot) {
            // The key's index goes into the offset field so each lookup can be checked against the
            // key it started from; the other fields stay zero.
            slots.push_back({keys[key], key, 0, 0});
        }
        const assets::AssetTable table{layout.bucket_seed, layout.slot_seeds, slots, nullptr, {}};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const assets::AssetEntry *entry = assets::find_asset(table, keys[i]);
            ASSERT_NE(entry, nullptr) << keys[i];
            ASSERT_EQ(entry->offset, i) << keys[i];
        }
        // A key outside the set must give null, so find_asset has to compare the stored key rather
        // than trust the slot it hashes to.
        EXPECT_EQ(assets::find_asset(table, "/assets/chunk-x.js"), nullptr);
        EXPECT_EQ(assets::find_asset(table, ""), nullptr);
    }
}

TEST(PerfectHash, RefusesKeySetsItCannotMap) {
    // Both an empty set and a set holding "/a.js" twice must throw GeneratorError.
    EXPECT_THROW(build_perfect_hash(std::vector<std::string>{}), GeneratorError);
    EXPECT_THROW(build_perfect_hash(std::vector<std::string>{"/a.js", "/b.js", "/a.js"}), GeneratorError);
}

} // namespace
} // namespace vantlock::assetgen

/*
 * Builds a hash-and-displace minimal perfect hash. Keys are spread by a bucket seed into buckets
 * of about three, and each bucket, largest first, gets its own slot seed that sends its keys to
 * distinct free slots. build_perfect_hash validates the key set, then retries try_layout with
 * successive bucket seeds until one succeeds. The layout relies on the same bucket_index and
 * slot_index that the lookup uses.
 */
#include "perfect_hash_builder.hpp"

#include "generator_error.hpp"
#include "perfect_hash.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

namespace vantlock::assetgen {

namespace {

// Limits: 64 bucket seeds, and 2^22 slot seeds per bucket before the current bucket seed is given
// up.
constexpr std::uint32_t k_bucket_seed_attempts = 64;
constexpr std::uint32_t k_slot_seed_attempts = 1U << 22;
constexpr std::size_t k_keys_per_bucket = 3;

// Places the buckets largest first, each with the first seed that sends all its keys to free slots.
std::optional<PerfectHashLayout> try_layout(std::span<const std::string> keys, std::uint32_t bucket_seed) {
    const std::size_t slot_count = keys.size();
    // Ceiling division: 7 keys give 3 buckets and 7 slots.
    const std::size_t bucket_count = (keys.size() + k_keys_per_bucket - 1) / k_keys_per_bucket;

    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        buckets[assets::bucket_index(keys[i], bucket_seed, bucket_count)].push_back(i);
    }
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Large buckets are the hardest to place, so they go first while most slots are free;
    // stable_sort keeps ties in index order, so the result is deterministic.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    PerfectHashLayout layout;
    layout.bucket_seed = bucket_seed;
    layout.slot_seeds.assign(bucket_count, 0);
    // slot_count marks an empty slot because it is out of range; with as many slots as keys, a
    // successful layout fills every slot.
    layout.key_in_slot.assign(slot_count, slot_count);
    std::vector<bool> taken(slot_count, false);
    std::vector<std::size_t> chosen;

    for (const std::size_t bucket : order) {
        const std::vector<std::size_t> &members = buckets[bucket];
        if (members.empty()) {
            break; // sorted by size: the rest are empty too
        }
        bool placed = false;
        // Seed 0 is never tried, so a slot seed of 0 is left only on empty buckets.
        for (std::uint32_t seed = 1; seed < k_slot_seed_attempts && !placed; ++seed) {
            chosen.clear();
            for (const std::size_t key : members) {
                const std::size_t slot = assets::slot_index(keys[key], seed, slot_count);
                // Two keys of the same bucket can land in the same slot, hence the additional
                // check against chosen.
                if (taken[slot] || std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) {
                    break;
                }
                chosen.push_back(slot);
            }
            // A short chosen means the inner loop broke off on a collision.
            if (chosen.size() != members.size()) {
                continue;
            }
            for (std::size_t m = 0; m < members.size(); ++m) {
                taken[chosen[m]] = true;
                layout.key_in_slot[chosen[m]] = members[m];
            }
            layout.slot_seeds[bucket] = seed;
            placed = true;
        }
        // One unplaceable bucket fails the whole bucket seed, and the caller starts over with the
        // next one.
        if (!placed) {
            return std::nullopt;
        }
    }
    return layout;
}

} // namespace

PerfectHashLayout build_perfect_hash(std::span<const std::string> keys) {
    if (keys.empty()) {
        throw GeneratorError("there is nothing to put in the asset table");
    }
    // The sorted copy is used only to detect duplicates; the layout indexes the caller's order.
    std::vector<std::string> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    // Two equal keys always hash to the same slot under every seed, so no layout could exist for
    // them.
    if (const auto twin = std::adjacent_find(sorted.begin(), sorted.end()); twin != sorted.end()) {
        throw GeneratorError("the key " + *twin + " occurs twice");
    }
    for (std::uint32_t bucket_seed = 0; bucket_seed < k_bucket_seed_attempts; ++bucket_seed) {
        if (auto layout = try_layout(keys, bucket_seed)) {
            return *std::move(layout);
        }
    }
    throw GeneratorError("could not find a perfect hash for the " + std::to_string(keys.size()) + " asset keys");
}

} // namespace vantlock::assetgen

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The one hash function the asset generator and the lookup share; changing it changes every generated table.
namespace vantlock::assets {

// Seeded 64-bit FNV-1a with a final avalanche, so that neighbouring seeds give unrelated slots.
constexpr std::uint64_t seeded_hash(std::string_view key, std::uint32_t seed) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ULL);
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// Hash-and-displace: the first hash picks a bucket, the bucket's own seed picks the slot.
constexpr std::size_t bucket_index(std::string_view key, std::uint32_t bucket_seed, std::size_t bucket_count) noexcept {
    return static_cast<std::size_t>(seeded_hash(key, bucket_seed) % bucket_count);
}

constexpr std::size_t slot_index(std::string_view key, std::uint32_t slot_seed, std::size_t slot_count) noexcept {
    return static_cast<std::size_t>(seeded_hash(key, slot_seed) % slot_count);
}

} // namespace vantlock::assets

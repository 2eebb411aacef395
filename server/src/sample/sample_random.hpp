#pragma once

#include <cstddef>
#include <cstdint>

namespace vantlock::api::sample {

// The generator's own random numbers: xoshiro256** seeded through splitmix64. Only integer and basic
// floating-point arithmetic, never a standard distribution or a transcendental function, so a seed gives the
// same bytes with every compiler and library. Each account draws from its own streams, one per kind of data,
// so what one account gets never depends on how much another drew before it.
class SampleRandom {
public:
    SampleRandom(std::uint64_t seed, std::uint64_t account, std::uint64_t stream) {
        std::uint64_t key = mix(seed);
        key = mix(key ^ account);
        key = mix(key ^ stream);
        for (auto &word : m_state) {
            key += 0x9E3779B97F4A7C15ULL;
            word = mix(key);
        }
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(m_state[1] * 5, 7) * 9;
        const std::uint64_t t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = rotl(m_state[3], 45);
        return result;
    }

    // In [0, 1), 53 random bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // In [low, high).
    double uniform(double low, double high) { return low + (high - low) * uniform(); }

    // In [0, n), n > 0.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(uniform() * static_cast<double>(n)); }

    // In [low, high], both ends included.
    long between(long low, long high) {
        return low + static_cast<long>(below(static_cast<std::size_t>(high - low + 1)));
    }

    bool chance(double p) { return uniform() < p; }

    // Bell-shaped around 0 with a standard deviation of `spread`, bounded to ±3.46 spreads: the sum of four
    // 16-bit uniforms of one draw.
    double wobble(double spread) {
        const std::uint64_t bits = next();
        const auto sum =
            static_cast<double>((bits & 0xFFFF) + ((bits >> 16) & 0xFFFF) + ((bits >> 32) & 0xFFFF) + (bits >> 48));
        return (sum / 65536.0 - 2.0) * spread * 1.7320508075688772;
    }

    template <typename T, std::size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    // splitmix64's finaliser.
    static std::uint64_t mix(std::uint64_t z) {
        z += 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    std::uint64_t m_state[4]{};
};

} // namespace vantlock::api::sample

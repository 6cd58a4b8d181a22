// The random source of the noise and Old Film effects: a small, fast generator owned by one caller
// (the dialog or one conversion task), so that no two threads ever share its state.
#pragma once

#include <cstdint>
#include <limits>

class TEffectRandom {
public:
    using result_type = std::uint64_t;

    explicit TEffectRandom(std::uint64_t seed = 0x9E3779B97F4A7C15ull) { Seed(seed); }

    void Seed(std::uint64_t seed)
    {
        // splitmix64 spreads any seed, zero included, over the whole state.
        for (std::uint64_t& word : state_) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    // xoshiro256+: uniform 64-bit words; the upper bits are the strong ones.
    result_type operator()()
    {
        const std::uint64_t result = state_[0] + state_[3];
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = (state_[3] << 45) | (state_[3] >> 19);
        return result;
    }
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    // Uniform integer 0 .. n - 1 for 0 < n < 2^32 (multiply-shift on the upper 32 bits).
    std::uint32_t Below(std::uint32_t n) { return std::uint32_t(((operator()() >> 32) * n) >> 32); }

private:
    std::uint64_t state_[4];
};

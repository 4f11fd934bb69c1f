// Random numbers for the catalogue generator.
//
// Everything here is integer arithmetic written out by hand: the standard library's
// distributions differ between implementations and versions, and the generated files must be
// byte-identical on every machine for the same seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace catalogue_gen {

// splitmix64: seeds the main generator and derives independent per-song seeds.
inline uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A seed for a sub-stream, mixed from a seed and a tag so that streams do not overlap.
inline uint64_t derive_seed(uint64_t seed, uint64_t tag) {
  uint64_t state = seed ^ (tag * 0xD1B54A32D192ED03ull);
  return splitmix64(state);
}

// xoshiro256**.
class Rng {
 public:
  explicit Rng(uint64_t seed) {
    uint64_t state = seed;
    for (uint64_t& word : s_) word = splitmix64(state);
  }

  uint64_t next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // A value in [0, n); n must not be 0. Multiply-shift: the bias is below 2^-32 for the
  // small ranges used here, and the result is the same on every platform.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }

  // A value in [lo, hi], both included.
  int32_t between(int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(below(static_cast<uint32_t>(hi - lo) + 1));
  }

  // True with probability num/den.
  bool chance(uint32_t num, uint32_t den) { return below(den) < num; }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
};

// Zipf-Mandelbrot weights 1/(rank + offset), as integers: rank 0 is the most frequent.
inline std::vector<uint64_t> zipf_cumulative(size_t n, uint32_t offset) {
  std::vector<uint64_t> cumulative(n);
  uint64_t total = 0;
  for (size_t r = 0; r < n; ++r) {
    total += (uint64_t{1} << 32) / (r + offset);
    cumulative[r] = total;
  }
  return cumulative;
}

// Draws ranks of a Zipf-like distribution by binary search over cumulative weights; for
// large populations (the artist and movie pools).
class ZipfSearch {
 public:
  ZipfSearch(size_t n, uint32_t offset) : cumulative_(zipf_cumulative(n, offset)) {}

  size_t draw(Rng& rng) const {
    const uint64_t total = cumulative_.back();
    // A 64-bit value below total: total < 2^53 for any population used here.
    const uint64_t target = static_cast<uint64_t>(
        (static_cast<unsigned __int128>(rng.next()) * total) >> 64);
    size_t lo = 0, hi = cumulative_.size() - 1;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (cumulative_[mid] > target) hi = mid; else lo = mid + 1;
    }
    return lo;
  }

 private:
  std::vector<uint64_t> cumulative_;
};

// Draws ranks of a Zipf-like distribution in one table look-up; for word lists, where tens of
// millions of draws make a lyrics corpus. Every rank keeps at least one of the 65536 slots
// as long as the list has at most a few thousand entries.
class ZipfTable {
 public:
  ZipfTable(size_t n, uint32_t offset) : table_(kSlots) {
    const std::vector<uint64_t> cumulative = zipf_cumulative(n, offset);
    const uint64_t total = cumulative.back();
    size_t rank = 0;
    for (size_t slot = 0; slot < kSlots; ++slot) {
      const uint64_t target = (slot * total + total / 2) / kSlots;
      while (cumulative[rank] <= target) ++rank;
      table_[slot] = static_cast<uint16_t>(rank);
    }
  }

  size_t draw(Rng& rng) const { return table_[rng.next() >> 48]; }

 private:
  static constexpr size_t kSlots = 65536;
  std::vector<uint16_t> table_;
};

}  // namespace catalogue_gen

#pragma once

// Eight-bytes-at-a-time tests for the scans that look for a few byte values in long texts. Each
// mask has the high bit of a byte set exactly when that byte passes the test, with no false
// hits: the usual "has a zero byte" trick lets a borrow spill into the next byte, which is
// avoided here by adding to the low seven bits only, so the masks of several tests may be
// combined with & and | freely. Bytes are numbered in memory order (the lowest byte of the
// word is the first byte on this little-endian machine).

#include <bit>
#include <cstdint>
#include <cstring>

namespace quillet::bytescan {

static_assert(std::endian::native == std::endian::little,
              "the byte masks assume that the first byte in memory is the lowest");

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

inline std::uint64_t Load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// High bit set in each byte that is zero.
constexpr std::uint64_t ZeroBytes(std::uint64_t x) {
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// High bit set in each byte equal to c.
constexpr std::uint64_t BytesEqual(std::uint64_t x, unsigned char c) {
    return ZeroBytes(x ^ (kOnes * c));
}

// High bit set in each byte below n, for 1 <= n <= 128.
constexpr std::uint64_t BytesBelow(std::uint64_t x, unsigned n) {
    return ~(((x & kLow7) + kOnes * (128 - n)) | x) & kHigh;
}

// Index (0 to 7) of the first byte flagged in a non-zero mask.
inline unsigned FirstFlagged(std::uint64_t mask) {
    return static_cast<unsigned>(std::countr_zero(mask)) / 8;
}

}  // namespace quillet::bytescan

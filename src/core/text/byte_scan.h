#pragma once

// Eight-bytes-at-a-time tests for the scans that look for a few byte values in long texts. Each
// mask has the high bit of a byte set exactly when that byte passes the test, with no false
// hits: the usual "has a zero byte" trick lets a borrow spill into the next byte, which is
// avoided here by adding to the low seven bits only, so the masks of several tests may be
// combined with & and | freely. Bytes are numbered in memory order (the lowest byte of the
// word is the first byte on this little-endian machine).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Offset of the first byte equal to a or b in data[0, size), or size. Sixteen bytes are
// compared at a time where the processor has the instructions for it, else eight; the lowest
// flagged byte of a block is the first hit in it, so the answer is that of a byte-by-byte scan.
inline std::size_t FindEither(const char* data, std::size_t size, char a, char b) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi8(a);
    const __m128i wantB = _mm_set1_epi8(b);
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, wantA), _mm_cmpeq_epi8(block, wantB))));
        if (hits != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(hits));
        }
    }
#endif
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t word = Load(data + i);
        const std::uint64_t hits = BytesEqual(word, static_cast<unsigned char>(a)) |
                                   BytesEqual(word, static_cast<unsigned char>(b));
        if (hits != 0) {
            return i + FirstFlagged(hits);
        }
    }
    for (; i < size; ++i) {
        if (data[i] == a || data[i] == b) {
            return i;
        }
    }
    return size;
}

// How many bytes of data[0, size) equal c. Sixteen bytes are compared at a time where the
// processor has the instructions for it, else eight. The hits are summed per byte position, up
// to 255 blocks before the sums are added up, since a byte holds no more; no population count
// is used, which this build's target would make a call.
inline std::size_t CountEqual(const char* data, std::size_t size, char c) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i want = _mm_set1_epi8(c);
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size) {
        __m128i sums = zero;
        const std::size_t blocks = std::min<std::size_t>((size - i) / 16, 255);
        for (std::size_t b = 0; b < blocks; ++b, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            // A hit is -1 in its byte, so subtracting adds one.
            sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(block, want));
        }
        const __m128i total = _mm_sad_epu8(sums, zero);
        count += static_cast<std::size_t>(_mm_cvtsi128_si64(total)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    }
#endif
    for (; i + 8 <= size; i += 8) {
        // One bit a hit, at the bottom of its byte; the product gathers their sum (at most 8)
        // in the top byte.
        const std::uint64_t hits = BytesEqual(Load(data + i), static_cast<unsigned char>(c)) >> 7;
        count += static_cast<std::size_t>((hits * kOnes) >> 56);
    }
    for (; i < size; ++i) {
        count += data[i] == c;
    }
    return count;
}

// Whether data[0, size) holds no byte from code 0 to the space (32).
inline bool NoneUpToSpace(const char* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        if (BytesBelow(Load(data + i), 33) != 0) {
            return false;
        }
    }
    for (; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) <= 32) {
            return false;
        }
    }
    return true;
}

}  // namespace quillet::bytescan

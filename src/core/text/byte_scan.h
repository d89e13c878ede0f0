#pragma once

// Scans that look for a few byte values in long texts. Sixteen bytes are compared at a time
// where the processor has the instructions for it; everything else is a plain loop, which on
// real markup is as fast as the eight-bytes-at-a-time masks that used to stand here.
//
// The sixteen-byte blocks, here and in the parser, the extraction, the entity pass and the
// word count, pay for themselves: without them (each "#if defined(__SSE2__)" made false) the
// batch over the Python documentation takes 1.45 times as long (265 ms against 190 ms, median
// of 25 interleaved rounds of "taskset -c 3 quillet-count --no-progress --format csv --ext
// html,txt --jobs 1 /usr/share/doc/python3.11/html"), "bench_count tree" over it 1.41 times,
// and quillet-count of a real 20 MB page (Python documentation pages joined) 1.14 times (181
// ms against 154 ms).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet::bytescan {

// Offset of the first byte equal to a or b in data[0, size), or size. Sixteen bytes are
// compared at a time where the processor has the instructions for it; the lowest flagged byte
// of a block is the first hit in it, so the answer is that of a byte-by-byte scan.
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
    for (; i < size; ++i) {
        if (data[i] == a || data[i] == b) {
            return i;
        }
    }
    return size;
}

// How many bytes of data[0, size) equal c. Sixteen bytes are compared at a time where the
// processor has the instructions for it. The hits are summed per byte position, up to 255 blocks
// before the sums are added up, since a byte holds no more; no population count is used, which
// this build's target would make a call.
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
    for (; i < size; ++i) {
        count += data[i] == c;
    }
    return count;
}

// Whether data[0, size) holds no byte from code 0 to the space (32). The bytes tested are the
// names and values of tags, mostly a few bytes long, where a block test gains nothing.
inline bool NoneUpToSpace(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) <= 32) {
            return false;
        }
    }
    return true;
}

// The number of bits set in a mask of a block's sixteen bytes, and in 64 bits. std::popcount
// becomes a library call where the processor's own instruction is not enabled, as on the
// baseline 64-bit x86 that the build targets, so the bits are added in place.
constexpr std::int64_t BitsSet16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return static_cast<std::int64_t>((x + (x >> 8)) & 0x1Fu);
}
static_assert(BitsSet16(0) == 0 && BitsSet16(0xFFFF) == 16 && BitsSet16(0x8001) == 2 &&
              BitsSet16(0x1234) == 5);

constexpr unsigned BitsSet64(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}
static_assert(BitsSet64(0) == 0 && BitsSet64(~std::uint64_t{0}) == 64 &&
              BitsSet64(0x8000000000000001ull) == 2 && BitsSet64(0x123456789ABCDEF0ull) == 32);

}  // namespace quillet::bytescan

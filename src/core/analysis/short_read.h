#pragma once

// The bytes of a piece of text shorter than sixteen bytes, read into two 64-bit words (the
// first byte lowest, the rest of the words zero) by loads that never pass its end. Copying such a
// piece into a buffer and loading the buffer whole makes the processor wait for the copy to
// reach memory, since a load that spans several smaller stores cannot take their bytes on the
// way; these loads come straight from the text.

#include <cstdint>
#include <cstring>

namespace quillet {

struct ShortBytes {
    std::uint64_t low = 0;   // bytes 0 to 7
    std::uint64_t high = 0;  // bytes 8 to 15
};

// The length bytes at p, length below 16.
inline ShortBytes ReadShort(const char* p, std::size_t length) {
    const auto read64 = [](const char* at) {
        std::uint64_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    };
    const auto read32 = [](const char* at) {
        std::uint32_t v;
        std::memcpy(&v, at, sizeof v);
        return std::uint64_t{v};
    };
    ShortBytes b;
    if (length >= 8) {
        b.low = read64(p);
        // The eight bytes that end the piece, less those that the first word holds.
        if (length > 8)
            b.high = read64(p + length - 8) >> (8 * (16 - length));
    } else if (length >= 4) {
        // Two words of four that overlap where the piece is shorter than eight; the bytes they
        // share are the same in both.
        b.low = read32(p) | read32(p + length - 4) << (8 * (length - 4));
    } else if (length > 0) {
        b.low = std::uint64_t{static_cast<unsigned char>(p[0])} |
                std::uint64_t{static_cast<unsigned char>(p[length / 2])} << (8 * (length / 2)) |
                std::uint64_t{static_cast<unsigned char>(p[length - 1])} << (8 * (length - 1));
    }
    return b;
}

}  // namespace quillet

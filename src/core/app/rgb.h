#pragma once

#include <cstdint>

namespace quillet {

// A colour as the windows and the HTML export draw it.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

}  // namespace quillet

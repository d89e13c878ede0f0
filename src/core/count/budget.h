#pragma once

// Budget amounts: a price read with the system decimal separator times a count, written in
// general number form (at most 15 significant digits, no trailing zeros, no thousands separator,
// scientific notation from 1e15 up and below 0.0001).

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "count/counting_engine.h"

namespace quillet {

// Reads a price field: spaces removed, then a decimal number with the given separator. Throws
// Error("'%s' is not a valid floating point value") with the text without spaces otherwise.
long double ParsePrice(std::string_view text, std::string_view decimalSeparator);

// A value in general number form with the given decimal separator.
std::string FormatGeneral(long double value, std::string_view decimalSeparator);

struct Prices {
    std::string word = "0.0";
    std::string character = "0.0";
    std::string line = "0.0";
};

// The ten amounts of a budget row, in column order 1 to 10. Amounts are computed left to right;
// on the first bad price the Error propagates and done (when given) holds the amounts computed
// so far, formatted.
std::array<std::string, 10> BudgetAmounts(const CountResult& counts, const Prices& prices,
                                          std::string_view decimalSeparator,
                                          std::vector<std::string>* done = nullptr);

}  // namespace quillet

/*
 * Turns price texts and counts into the ten amounts of a budget row. BudgetAmounts pairs each
 * column's count with a price text, reads that text through ParsePrice, multiplies, and writes the
 * product through FormatGeneral. The caller's decimal separator serves both ways: it becomes "."
 * for reading and is put back for writing. No state is kept between calls.
 */
#include "count/budget.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/error.h"
#include "text/text_utils.h"

namespace quillet {

long double ParsePrice(std::string_view text, std::string_view decimalSeparator) {
    const std::string price = RemoveSpaces(text);
    auto fail = [&]() -> long double {
        throw Error("'" + price + "' is not a valid floating point value");
    };

    // Rewrite the number with a "." so that a locale-independent reader can take it: an optional
    // sign, digits with at most one decimal separator (at least one digit in all), and an
    // optional exponent.
    std::string plain;
    std::size_t i = 0;
    if (i < price.size() && (price[i] == '+' || price[i] == '-')) {
        plain += price[i++];
    }
    bool digits = false;
    bool separator = false;
    while (i < price.size()) {
        char c = price[i];
        if (c >= '0' && c <= '9') {
            plain += c;
            digits = true;
            // A second separator also ends the loop, so "1,2,3" stops at the second comma and is
            // refused below as leftover text.
            ++i;
        } else if (!separator && !decimalSeparator.empty() &&
                   std::string_view(price).substr(i, decimalSeparator.size()) == decimalSeparator) {
            plain += '.';
            separator = true;
            i += decimalSeparator.size();
        } else {
            break;
        }
    }
    // Refuses an empty field, a lone sign or a lone separator, and so guarantees that plain[0]
    // exists further down.
    if (!digits)
        return fail();
    if (i < price.size() && (price[i] == 'e' || price[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < price.size() && (price[i] == '+' || price[i] == '-')) {
            plain += price[i++];
        }
        bool exponentDigits = false;
        while (i < price.size() && price[i] >= '0' && price[i] <= '9') {
            plain += price[i++];
            exponentDigits = true;
        }
        if (!exponentDigits)
            return fail();
    }
    if (i != price.size())
        return fail();

    long double value = 0;
    // std::from_chars takes a leading minus but no plus, so a plus is stepped over.
    const char* begin = plain.data() + (plain[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(begin, plain.data() + plain.size(), value);
    // An exponent too large for long double, as in "1e99999", is well formed but ends here.
    if (ec != std::errc{} || end != plain.data() + plain.size() || !std::isfinite(value)) {
        return fail();
    }
    return value;
}

std::string FormatGeneral(long double value, std::string_view decimalSeparator) {
    // Must come first: infinities and NaN print without the 'e' searched for below, and a negative
    // zero would keep its sign.
    if (value == 0 || !std::isfinite(value)) {
        return std::isnan(value) ? "NAN" : value == 0 ? "0" : value > 0 ? "INF" : "-INF";
    }
    // Round to 15 significant digits first; the rounded exponent decides the notation.
    char buffer[64];
    // One digit before the point and 14 after make 15; 999999999999999.9 rounds up to exponent 15
    // and so comes out as "1E15".
    std::snprintf(buffer, sizeof buffer, "%.14Le", value);
    std::string_view s(buffer);
    bool negative = s.front() == '-';
    if (negative)
        s.remove_prefix(1);
    std::size_t e = s.find('e');
    std::string mantissa;
    mantissa += s[0];
    // Skipping the point by position makes the C locale's one-byte decimal character irrelevant.
    mantissa += s.substr(2, e - 2);  // 15 digits without the point
    int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
    while (mantissa.size() > 1 && mantissa.back() == '0') {
        mantissa.pop_back();
    }

    std::string out = negative ? "-" : "";
    if (exponent >= 15 || exponent < -4) {
        out += mantissa[0];
        if (mantissa.size() > 1) {
            out += decimalSeparator;
            out += mantissa.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    } else if (exponent < 0) {
        out += '0';
        out += decimalSeparator;
        // 0.00125 has mantissa "125" and exponent -3, so two zeros go between the separator and
        // the digits.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += mantissa;
    } else {
        // 1234.5 has exponent 3, so four digits stand before the separator; 1200 has only "12"
        // left and gets two zeros back.
        auto whole = static_cast<std::size_t>(exponent) + 1;
        if (mantissa.size() <= whole) {
            out += mantissa;
            out.append(whole - mantissa.size(), '0');
        } else {
            out += mantissa.substr(0, whole);
            out += decimalSeparator;
            out += mantissa.substr(whole);
        }
    }
    return out;
}

std::array<std::string, 10> BudgetAmounts(const CountResult& counts, const Prices& prices,
                                          std::string_view decimalSeparator,
                                          std::vector<std::string>* done) {
    // The order must match Columns(): six word columns, two of characters, two of lines.
    const std::string* priceOf[10] = {
        &prices.word, &prices.word,      &prices.word,      &prices.word, &prices.word,
        &prices.word, &prices.character, &prices.character, &prices.line, &prices.line};
    const auto columns = counts.Columns();
    std::array<std::string, 10> amounts;
    if (done)
        done->clear();
    for (std::size_t c = 0; c < 10; ++c) {
        // Read anew for each column, so a bad character price throws only after the six word
        // amounts are in done.
        long double price = ParsePrice(*priceOf[c], decimalSeparator);
        amounts[c] = FormatGeneral(price * static_cast<long double>(columns[c]), decimalSeparator);
        if (done)
            done->push_back(amounts[c]);
    }
    return amounts;
}

}  // namespace quillet

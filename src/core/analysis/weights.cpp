/*
 * Turns the text of a weight into a whole percent and back, and prices a run by summing each
 * band's words times its weight and multiplying by the word price.
 */
#include "analysis/weights.h"

#include <charconv>

#include "count/budget.h"

namespace quillet {

int& BandWeights::operator[](Band band) {
    return BandField(*this, band);
}

int BandWeights::operator[](Band band) const {
    return BandField(*this, band);
}

std::optional<int> ParseWeight(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.back() == '%')
        text.remove_suffix(1);
    // Blanks are cut a second time because "30 %" becomes "30 " once the sign is gone.
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // from_chars would take a minus sign, so "-5" must stop here; the range check below tests only
    // the upper limit.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses a number too large for an int, and text left over, as in "12.5" or "30%%".
    if (ec != std::errc{} || end != text.data() + text.size() || value > kMaxWeight)
        return std::nullopt;
    return value;
}

std::string FormatWeight(int percent) {
    return std::to_string(percent);
}

long double WeightedWords(const AnalysisCounts& counts, const BandWeights& weights) {
    // Summed in hundredths of a word, which are whole, so the sum is exact before the one
    // division.
    long double hundredths = 0;
    // With the default weights, 10 new words and 5 repetitions give 1000 + 150 = 1150 hundredths,
    // or 11.5 words.
    for (const WeightKey& k : kWeightKeys)
        hundredths += static_cast<long double>(counts[k.band]) * weights[k.band];
    return hundredths / 100;
}

std::string AnalysisBudget(const AnalysisCounts& counts, const BandWeights& weights,
                           std::string_view wordPrice, std::string_view decimalSeparator) {
    const long double price = ParsePrice(wordPrice, decimalSeparator);
    return FormatGeneral(price * WeightedWords(counts, weights), decimalSeparator);
}

}  // namespace quillet

#pragma once

// The weights of the bands, in whole percent of the word price, and what a run's bands cost:
// weighted words = the sum of each band's words times its weight; the budget is the weighted
// words times the word price.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/bands.h"

namespace quillet {

struct BandWeights {
    int repetitions = 30;
    int fuzzy95 = 30;
    int fuzzy85 = 60;
    int fuzzy75 = 60;
    int fuzzy50 = 100;
    int newWords = 100;

    int& operator[](Band band);
    int operator[](Band band) const;
    bool operator==(const BandWeights&) const = default;
};

// The highest weight taken, in percent: a band may cost more than new words, but not without end.
inline constexpr int kMaxWeight = 1000;

// The settings keys of the weights, one per band, in the order of the bands (new first).
struct WeightKey {
    Band band;
    const char* key;
};
inline constexpr std::array<WeightKey, 6> kWeightKeys{{
    {Band::kNew, "WeightNew"},
    {Band::kFuzzy50, "WeightFuzzy50"},
    {Band::kFuzzy75, "WeightFuzzy75"},
    {Band::kFuzzy85, "WeightFuzzy85"},
    {Band::kFuzzy95, "WeightFuzzy95"},
    {Band::kRepetition, "WeightRepetitions"},
}};

// Reads a weight as the settings file or a field holds it: a whole number of percent from 0 to
// kMaxWeight, blanks around it and a "%" after it allowed. Nothing when it is not one.
std::optional<int> ParseWeight(std::string_view text);
// A weight as the settings file holds it: the whole number alone ("30").
std::string FormatWeight(int percent);

// The sum of each band's words times its weight, in words.
long double WeightedWords(const AnalysisCounts& counts, const BandWeights& weights);

// The budget of the weighted words at the word price (read as a price field is, with the
// decimal separator), in general number form. Throws Error for a price that cannot be read.
std::string AnalysisBudget(const AnalysisCounts& counts, const BandWeights& weights,
                           std::string_view wordPrice, std::string_view decimalSeparator);

}  // namespace quillet

#include "analysis/bands.h"

#include <algorithm>

namespace quillet {

Band BandOfPercent(int percent) {
    if (percent >= 95)
        return Band::kFuzzy95;  // 100% for a key that differs only where words are not compared
    if (percent >= 85)
        return Band::kFuzzy85;
    if (percent >= 75)
        return Band::kFuzzy75;
    if (percent >= 50)
        return Band::kFuzzy50;
    return Band::kNew;
}

std::int64_t& AnalysisCounts::operator[](quillet::Band band) {
    return BandField(*this, band);
}

std::int64_t AnalysisCounts::operator[](quillet::Band band) const {
    return BandField(*this, band);
}

AnalysisCounts& AnalysisCounts::operator+=(const AnalysisCounts& other) {
    newWords += other.newWords;
    fuzzy50 += other.fuzzy50;
    fuzzy75 += other.fuzzy75;
    fuzzy85 += other.fuzzy85;
    fuzzy95 += other.fuzzy95;
    repetitions += other.repetitions;
    return *this;
}

RepetitionAnalysis::RepetitionAnalysis(const DelimiterSet& delimiters, AnalysisOptions options)
    : delimiters_(delimiters), options_(options) {}

bool RepetitionAnalysis::FirstTime(std::string_view key, std::uint64_t hash) {
    for (;;) {
        bool added = false;
        const std::uint32_t id = seen_.FindOrAdd(hash, added, [&] {
            keys_.push_back({keyText_.size(), key.size()});
            keyText_.append(key);
            return static_cast<std::uint32_t>(keys_.size() - 1);
        });
        if (added)
            return true;
        const KeySpan& seen = keys_[id];
        if (std::string_view(keyText_).substr(seen.start, seen.length) == key)
            return false;
        // Two keys with one hash: the later one is looked for under a hash made from it, as
        // often as it takes.
        hash = hash * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    }
}

AnalysisCounts RepetitionAnalysis::AddFile(const FileSegments& file) {
    AnalysisCounts counts;
    // The table of the keys seen is far larger than the processor's cache: its slots are asked
    // for a few segments ahead, so that the misses overlap.
    constexpr std::size_t kAhead = 8;
    const std::size_t count = file.segments.size();
    for (std::size_t i = 0; i < std::min(kAhead, count); ++i)
        seen_.Prefetch(file.segments[i].hash);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count)
            seen_.Prefetch(file.segments[i + kAhead].hash);
        const Segment& s = file.segments[i];
        const std::string_view key = file.KeyOf(s);
        if (!FirstTime(key, s.hash)) {
            counts.repetitions += s.words;
            continue;
        }
        if (!options_.fuzzy) {
            counts.newWords += s.words;
            continue;
        }
        words_.clear();
        WordHashes(key, delimiters_, words_);
        counts[BandOfPercent(index_.FindAndAdd(words_))] += s.words;
    }
    totals_ += counts;
    return counts;
}

}  // namespace quillet

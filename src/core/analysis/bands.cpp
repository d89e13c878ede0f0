#include "analysis/bands.h"

#include <algorithm>
#include <span>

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

AnalysisCounts RepetitionAnalysis::AddFile(const FileSegments& file) {
    AnalysisCounts counts;
    // The keys first, then the similarity of the new ones: which keys are new depends on the
    // keys alone, and the index takes the new ones in the same order either way.
    //
    // The set of the keys seen is far larger than the processor's cache: each key's slot is
    // asked for kAhead segments ahead, so that the misses of several segments overlap.
    constexpr std::size_t kAhead = 16;
    const std::size_t count = file.segments.size();
    for (std::size_t i = 0; i < std::min(kAhead, count); ++i)
        seen_.Prefetch(file.segments[i].fingerprint);
    firstTimes_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count)
            seen_.Prefetch(file.segments[i + kAhead].fingerprint);
        const Segment& s = file.segments[i];
        if (!seen_.Insert(s.fingerprint)) {
            counts.repetitions += s.words;
            continue;
        }
        if (!options_.fuzzy) {
            counts.newWords += s.words;
            continue;
        }
        firstTimes_.push_back(static_cast<std::uint32_t>(i));
    }
    // The words of the new keys first, so that the index can ask for the data of a segment's
    // words ahead of its search. A key of too few or too many words is neither searched for nor
    // stored by the index: it is new, and it is not handed over, so that the index neither asks
    // for its words' data nor looks at it. A key of n bytes holds at most (n + 1) / 2 words, so
    // one too short for kMinFuzzyWords of them is not even cut into words. The keys handed over
    // stay in the front of firstTimes_, in order. The words are written into room that words_
    // keeps from file to file, grown only when a key needs more, so that it is not cleared for
    // each key; the first used of it hold the words.
    wordStarts_.clear();
    std::size_t used = 0;
    std::size_t handed = 0;
    for (std::uint32_t i : firstTimes_) {
        const Segment& s = file.segments[i];
        if (s.keyLength + 1 < 2 * kMinFuzzyWords) {
            counts.newWords += s.words;
            continue;
        }
        const std::string_view key = file.KeyOf(s);
        const std::size_t room = used + WordHashRoom(key);
        if (words_.size() < room)
            words_.resize(std::max(room, words_.size() * 2));
        const std::size_t n = WordHashesInto(key, delimiters_, words_.data() + used);
        if (n < kMinFuzzyWords || n > kMaxFuzzyWords) {
            counts.newWords += s.words;
            continue;
        }
        wordStarts_.push_back(used);
        used += n;
        firstTimes_[handed++] = i;
    }
    firstTimes_.resize(handed);
    wordStarts_.push_back(used);
    index_.FindAndAddAll(std::span<const std::uint64_t>(words_.data(), used), wordStarts_, found_);
    for (std::size_t k = 0; k < firstTimes_.size(); ++k)
        counts[BandOfPercent(found_[k])] += file.segments[firstTimes_[k]].words;
    totals_ += counts;
    return counts;
}

}  // namespace quillet

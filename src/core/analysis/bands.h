#pragma once

// The bands of a run's segments, taken file by file in the run's order (the order of the
// summary's file rows): a segment whose key occurred before in the run, in any file and any
// section, is a repetition; otherwise its best similarity to an earlier segment puts it in one of
// the fuzzy bands (95-99%, 85-94%, 75-84%, 50-74%); otherwise it is new. The first occurrence of
// a key is therefore always new or fuzzy. The words of a file's bands add up to its segments'
// words, which are its counted words.
//
// Files may be segmented on any number of threads, but they are banded here on one, in run
// order, so that the figures are the same for every number of jobs.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/key_set.h"
#include "analysis/segments.h"
#include "analysis/similarity_index.h"
#include "count/counting_engine.h"

namespace quillet {

enum class Band { kNew, kFuzzy50, kFuzzy75, kFuzzy85, kFuzzy95, kRepetition };

// The band of a first occurrence whose best similarity to an earlier segment is percent (-1 when
// there is none).
Band BandOfPercent(int percent);

// The field of band in a value that holds one field per band under the bands' names
// (AnalysisCounts, BandWeights): one switch for every such value.
template <typename PerBand>
auto& BandField(PerBand& values, Band band) {
    switch (band) {
        case Band::kFuzzy50:
            return values.fuzzy50;
        case Band::kFuzzy75:
            return values.fuzzy75;
        case Band::kFuzzy85:
            return values.fuzzy85;
        case Band::kFuzzy95:
            return values.fuzzy95;
        case Band::kRepetition:
            return values.repetitions;
        case Band::kNew:
            break;
    }
    return values.newWords;
}

// Words per band.
struct AnalysisCounts {
    std::int64_t newWords = 0;
    std::int64_t fuzzy50 = 0;  // 50-74%
    std::int64_t fuzzy75 = 0;  // 75-84%
    std::int64_t fuzzy85 = 0;  // 85-94%
    std::int64_t fuzzy95 = 0;  // 95-99%
    std::int64_t repetitions = 0;

    std::int64_t Total() const {
        return newWords + fuzzy50 + fuzzy75 + fuzzy85 + fuzzy95 + repetitions;
    }
    std::int64_t& operator[](Band band);
    std::int64_t operator[](Band band) const;
    AnalysisCounts& operator+=(const AnalysisCounts& other);
    bool operator==(const AnalysisCounts&) const = default;
};

struct AnalysisOptions {
    // Whether near matches are searched for; without, a segment is a repetition or new.
    bool fuzzy = true;
};

class RepetitionAnalysis {
  public:
    // The delimiters cut the words that the similarity compares; they must outlive the analysis.
    explicit RepetitionAnalysis(const DelimiterSet& delimiters, AnalysisOptions options = {});

    // Bands the segments of the next file of the run and gives its words per band; the run's
    // totals grow by them.
    AnalysisCounts AddFile(const FileSegments& file);
    const AnalysisCounts& Totals() const { return totals_; }
    // The distinct segments seen so far.
    std::size_t DistinctSegments() const { return seen_.Size(); }

  private:
    const DelimiterSet& delimiters_;
    AnalysisOptions options_;
    KeySet seen_;
    SimilarityIndex index_;
    AnalysisCounts totals_;
    std::vector<std::uint64_t> words_;       // room for the words of a file's new keys searched for
    std::vector<std::size_t> wordStarts_;    // where each such key's words start in words_
    std::vector<std::uint32_t> firstTimes_;  // the places of a file's new keys, then of those
                                             // searched for
    std::vector<int> found_;                 // the best similarity of each key searched for
};

}  // namespace quillet

#pragma once

// The search for the earlier segment most like a new one. Similarity is measured as translation
// tools measure it: 1 - (word-level edit distance / words of the longer segment), in whole
// percent rounded down, for segments of at least kMinFuzzyWords words.
//
// All pairs are never compared. Every stored segment is listed under each of its distinct words
// (an inverted index, each list holding the last kPostings segments of its word). A new segment
// walks the lists of its rarest words only, as many as a segment of 50% must share one of (a
// prefix filter), keeps the segments met whose length allows 50% (the longer at most twice the
// shorter), and measures the exact distance only to the kCandidates that share the most of the
// walked words with it, giving up a distance as soon as it cannot beat the best so far.
// What this can miss:
// - a word found in more than kPostings segments lists only the last of them, so an earlier
//   segment met only through such words, and not among the last to use them, is not seen;
// - when more than kCandidates segments share as many walked words, the older ones are not
//   measured, and a segment that shares fewer of them can still be the closer one by edit
//   distance (word order counts in the distance, not in the gathering);
// - segments of more than kMaxFuzzyWords words are matched only when repeated exactly.
// A miss can only put a segment in a lower band (new instead of fuzzy, or a lower fuzzy band),
// never in a higher one: every band that is given comes from an exact distance.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/flat_table.h"
#include "count/counting_engine.h"

namespace quillet {

inline constexpr std::size_t kMinFuzzyWords = 3;
inline constexpr std::size_t kMaxFuzzyWords = 500;
static_assert(kMaxFuzzyWords <= 0xFFFF, "the lists keep the lengths in 16 bits");

// The word-level edit distance of two segments given as their words (insertions, deletions and
// substitutions of whole words, each costing 1).
std::size_t WordEditDistance(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b);
// The same with a row of the distance table that the caller keeps.
std::size_t WordEditDistance(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                             std::vector<std::size_t>& row);

// The similarity of two segments in whole percent, rounded down: 100 for the same words.
int SimilarityPercent(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b);
int SimilarityPercent(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                      std::vector<std::size_t>& row);

// The words of a segment's key as hashes, cut where the delimiter set cuts words; appended to
// out.
void WordHashes(std::string_view key, const DelimiterSet& delimiters,
                std::vector<std::uint64_t>& out);

class SimilarityIndex {
  public:
    static constexpr std::size_t kPostings = 16;
    static constexpr std::size_t kCandidates = 6;

    // The best similarity of words to a segment stored before, in percent, or -1 when none
    // was measured; then stores the segment. Only 50% and more are of use, so a candidate is
    // measured only as far as it could reach that. Segments of fewer than kMinFuzzyWords or
    // more than kMaxFuzzyWords words are neither searched for nor stored.
    int FindAndAdd(std::span<const std::uint64_t> words);

    std::size_t Size() const { return entries_.size(); }

    // Hints for a segment that will be searched for soon, which change nothing in the index:
    // asks the processor for the entries of its words in the table of the words, and (once
    // those have come) for the lists of the words found there. The table and the lists are far
    // larger than the processor's cache.
    void PrefetchWords(std::span<const std::uint64_t> words) const {
        for (std::uint64_t word : words)
            postingsOf_.Prefetch(word);
    }
    void PrefetchLists(std::span<const std::uint64_t> words) const {
        for (std::uint64_t word : words) {
            if (const std::uint32_t* list = postingsOf_.Find(word))
                __builtin_prefetch(&postings_[*list].added);
        }
    }

  private:
    struct Entry {
        std::size_t first;
        std::uint32_t count;
    };
    // The segments listed under a word: the last kPostings, in a ring.
    struct Postings {
        std::uint32_t ids[kPostings];
        std::uint16_t lengths[kPostings];  // the words of each, at most kMaxFuzzyWords
        std::uint32_t added = 0;           // all the segments ever listed
        std::size_t Size() const { return added < kPostings ? added : kPostings; }
    };

    std::span<const std::uint64_t> WordsOf(std::uint32_t id) const {
        return {words_.data() + entries_[id].first, entries_[id].count};
    }
    // Sorts the distinct words into distinct_ and gives the most times one word stands in words.
    std::size_t Distinct(std::span<const std::uint64_t> words);
    void Store(std::span<const std::uint64_t> words);

    std::vector<std::uint64_t> words_;
    std::vector<Entry> entries_;
    FlatTable postingsOf_;  // a word's hash to its place in postings_
    std::vector<Postings> postings_;
    // A stored segment met by a search: the search, the segment, the words it shares with the
    // search's segment, and its place among the kept candidates (0xFF when it is not kept).
    struct Met {
        std::uint32_t search = 0;
        std::uint32_t id = 0;
        std::uint32_t shared = 0;
        std::uint32_t kept = 0;
    };
    std::vector<Met> local_;
    std::uint32_t search_ = 0;
    std::vector<std::uint64_t> distinct_;
    std::vector<std::uint32_t> lists_;   // the places of the searched words' lists
    std::vector<std::uint32_t> walked_;  // the lists walked, rarest first
    std::vector<std::uint64_t> order_;   // the lists' sizes and places, to sort them
    std::vector<std::size_t> row_;       // the row of the distance table
};

}  // namespace quillet

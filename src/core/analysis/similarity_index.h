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
// walked words with it, giving up a distance as soon as it cannot beat the best so far. Two
// cheap bounds spare work without changing any result: no list is walked for a segment whose
// words met before are fewer than half of its words, and a candidate whose signature (a bit per
// word) shows too few words in common to reach the limit is not measured.
// What this can miss:
// - a word found in more than kPostings segments lists only the last of them, so an earlier
//   segment met only through such words, and not among the last to use them, is not seen;
// - when more than kCandidates segments share as many walked words, the older ones are not
//   measured, and a segment that shares fewer of them can still be the closer one by edit
//   distance (word order counts in the distance, not in the gathering);
// - segments of more than kMaxFuzzyWords words are matched only when repeated exactly;
// - the segments are named by where their words start, in 32 bits, so past some four thousand
//   million stored words (sixteen gigabytes, far beyond a run's memory) no more are stored.
// A miss can only put a segment in a lower band (new instead of fuzzy, or a lower fuzzy band),
// never in a higher one: every band that is given comes from an exact distance.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/flat_table.h"
#include "analysis/zeroed_array.h"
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
// The most hashes WordHashes can give for key: a key of n bytes holds at most (n + 1) / 2 words,
// each of a byte at least and each but the last followed by a delimiter; and one more, where
// the hash after the last word is written and not kept.
inline std::size_t WordHashRoom(std::string_view key) {
    return (key.size() + 1) / 2 + 1;
}
// WordHashes written from out on, which has room for WordHashRoom(key) hashes: gives how many
// it wrote. A caller that keeps the room itself spares the vector's clearing of it.
std::size_t WordHashesInto(std::string_view key, const DelimiterSet& delimiters,
                           std::uint64_t* out);

class SimilarityIndex {
  public:
    static constexpr std::size_t kPostings = 16;
    static constexpr std::size_t kCandidates = 6;

    // The best similarity of words to a segment stored before, in percent, or -1 when none
    // was measured; then stores the segment. Only 50% and more are of use, so a candidate is
    // measured only as far as it could reach that. Segments of fewer than kMinFuzzyWords or
    // more than kMaxFuzzyWords words are neither searched for nor stored.
    int FindAndAdd(std::span<const std::uint64_t> words);
    // FindAndAdd for a run of segments in turn, the words of the k-th from starts[k] to
    // starts[k + 1]: found[k] is what FindAndAdd would have given for it.
    void FindAndAddAll(std::span<const std::uint64_t> words, std::span<const std::size_t> starts,
                       std::vector<int>& found);

    std::size_t Size() const { return stored_; }

    // Hints for a segment that will be searched for soon, which change nothing in the index:
    // asks the processor for the slots of its words in the table of the words, and (once
    // those have come) for the lists of the words found there. The table and the lists are far
    // larger than the processor's cache. They are always put inline, as FlatTable::Prefetch is.
    [[gnu::always_inline]] void PrefetchWords(std::span<const std::uint64_t> words) const {
        for (std::uint64_t word : words)
            wordIds_.Prefetch(word);
    }
    [[gnu::always_inline]] void PrefetchLists(std::span<const std::uint64_t> words) const {
        for (std::uint64_t word : words) {
            if (const FlatTable::Slot* slot = wordIds_.Find(word))
                PrefetchList(slot->value);
        }
    }

  private:
    // The segments listed under a word: the last kPostings, in a ring whose next place is
    // given by the number of segments the word was ever listed under (kept beside the word's
    // number in the table of the words, so that the lists are ordered without reading them).
    // A segment is named by where its words start in words_, which grows with every segment,
    // so that the later of two segments has the greater name.
    struct alignas(32) Postings {
        std::uint32_t starts[kPostings];
        std::uint16_t lengths[kPostings];  // the words of each, at most kMaxFuzzyWords
    };

    // Asks for the two lines of memory of a word's list.
    [[gnu::always_inline]] void PrefetchList(std::uint32_t word) const {
        const auto* bytes = reinterpret_cast<const char*>(&postings_[word]);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + sizeof(Postings) - 1);
    }
    static_assert(sizeof(Postings) == 96, "a list takes two lines of memory");

    // Gives the words of a segment their numbers in ids_ (the new words of a segment their own
    // numbers, in the order of their hashes), its distinct words and their slots in distinct_
    // and slots_, and the most times one word stands in the segment.
    std::size_t Number(std::span<const std::uint64_t> words);
    // The segment numbered in ids_, with its signature, stored under its words.
    void Store(std::uint64_t signature);

    // Each stored segment's words are led by its signature: a set of 64 bits, one for each of
    // its words (of a number of the word's own). Two segments have no more words in common than
    // the words of one whose bits the other's signature holds.
    static constexpr std::size_t kSignatureWords = 2;
    static std::uint64_t SignatureBit(std::uint32_t word) {
        return std::uint64_t{1} << ((word * std::uint64_t{0x9E3779B97F4A7C15ull}) >> 58);
    }
    static std::uint64_t SignatureOf(std::span<const std::uint32_t> stored) {
        return stored.data()[-2] | std::uint64_t{stored.data()[-1]} << 32;
    }

    // A segment whose candidates are gathered, until they are measured: its words, its
    // signature and the weight of each bit (the words that set it, when some bit has more
    // than one), its distinct words, and its candidates ranked as Search ranks them.
    struct Searched {
        std::vector<std::uint32_t> words;
        std::uint64_t signature = 0;
        std::uint8_t weights[64] = {};
        bool weighted = false;
        std::size_t distinct = 0;
        std::uint64_t best[kCandidates] = {};
        std::size_t kept = 0;
    };
    // Gathers the candidates of a segment into out and stores the segment; false, with the
    // index unchanged, for a segment that is not searched for.
    bool Search(std::span<const std::uint64_t> words, Searched& out);
    // The best similarity to the candidates that Search gathered, as FindAndAdd gives it.
    int Measure(const Searched& searched);
    Searched searched_[2];

    // The words of every stored segment one after another, as the numbers of the words: a
    // word's number stands for its hash, so two words are equal when their numbers are.
    GrowingArray<std::uint32_t> words_;
    std::size_t stored_ = 0;
    FlatTable wordIds_;  // a word's hash to its number (value) and the segments it was listed
                         // under (extra)
    GrowingArray<Postings> postings_;  // by the words' numbers
    // A stored segment met by a search: the search, the segment, and the place of its rank in
    // ranks_.
    struct Met {
        std::uint32_t search = 0;
        std::uint32_t start = 0;
        std::uint32_t place = 0;
    };
    std::vector<Met> local_;
    std::uint32_t search_ = 0;
    // A distinct word of the segment being numbered: its hash, the segment, and its place in
    // distinct_.
    struct Seen {
        std::uint64_t hash = 0;
        std::uint32_t segment = 0;
        std::uint32_t place = 0;
    };
    std::vector<Seen> seen_;
    std::uint32_t segment_ = 0;
    std::vector<std::uint32_t> added_;  // the places in distinct_ of the words met first
    std::vector<std::uint64_t> distinct_;
    std::vector<std::uint32_t> counts_;    // how many times each distinct word stands
    std::vector<FlatTable::Slot*> slots_;  // the slots of the segment's distinct words
    std::vector<std::uint32_t> ids_;       // the segment's words as their numbers
    std::vector<std::uint64_t> ranks_;     // the ranks of the segments met by the search
    std::vector<std::uint32_t> ends_;      // where the segments first met in each list end
    std::vector<std::uint32_t> repeated_;  // the places in ranks_ of those met again
    std::vector<std::uint64_t> order_;     // the lists' sizes and words, to sort them
    std::vector<std::size_t> row_;         // the row of the distance table
};

}  // namespace quillet

#pragma once

// The search for the earlier segment most like a new one. Similarity is measured as translation
// tools measure it: 1 - (word-level edit distance / words of the longer segment), in whole
// percent rounded down, for segments of at least kMinFuzzyWords words.
//
// All pairs of segments are never compared. Every stored segment is listed under its distinct
// pairs of neighbouring words (an inverted index, each list holding the last kPostings segments
// of its pair). A new segment walks the lists of its rarest pairs, and of every pair used by
// few segments, keeps the segments met whose length allows 50% (the longer at most twice the
// shorter), and measures the exact distance only to the kCandidates that share the most of the
// walked pairs with it, giving up a distance as soon as it cannot beat the best so far; a
// candidate whose signature (a bit per word) shows too few words in common to reach the limit
// is not measured.
// Pairs find near copies however common their words are. A segment of 75% or more is d <= a
// quarter of the longer segment's words away, and each edit breaks at most two of the pairs of
// the new one, so the two share at least (pairs - 2d) pairs, and one of any 2d + 1 of them:
// the rarest 2d + 1 are walked, for a d of a quarter of the new segment's words, which covers
// every match of 75% or more that is no longer than the new segment. (A longer one may be a
// third longer, and d a third of the new segment's words: walking the rarest 2d + 1 pairs for
// that d found no more matches of 75% and more, and a fifth more of 50-74%, for a twentieth
// more time.) Lists of words instead, which the index kept before, found old near copies made
// of common words poorly: such a word's list held only the last segments to use it, which
// filled the candidates without a match among them.
// What this can miss:
// - a pair found in more than kPostings segments lists only the last of them, so an earlier
//   segment met only through such pairs, and not among the last to use them, is not seen;
// - a segment that shares no pair (below 75%: its unchanged words standing one by one between
//   the changes), or only pairs used by many segments beyond the rarest walked (below 75%, or
//   longer than the new segment);
// - when more than kCandidates segments share as many walked pairs, the older ones are not
//   measured, and a segment that shares fewer of them can still be the closer one by edit
//   distance (word order counts in the distance, not in the gathering);
// - segments of more than kMaxFuzzyWords words are matched only when repeated exactly;
// - the segments are named by where their words start, in 32 bits, so past some four thousand
//   million stored words (thirty-two gigabytes, far beyond a run's memory) no more are stored.
// A miss can only put a segment in a lower band (new instead of fuzzy, or a lower fuzzy band),
// never in a higher one: every band that is given comes from an exact distance. Measured
// against every earlier segment (one segment in 97, compared by its distance), the bands given
// are those of 82% of the segments of the Python documentation and 88% of the corpus's
// documentation pages, and of the segments of 75% and more, 84% and 81%; with lists of words,
// 69% and 85%, and 43% and 68%.

#include <bit>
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

    // A hint for a segment that will be searched for soon, which changes nothing in the index:
    // asks the processor for the slots of its pairs in the table of the pairs, which is far
    // larger than the processor's cache. It is always put inline, as FlatTable::Prefetch is.
    [[gnu::always_inline]] void PrefetchPairs(std::span<const std::uint64_t> words) const {
        for (std::size_t i = 0; i + 1 < words.size(); ++i)
            pairs_.Prefetch(PairKey(words[i], words[i + 1]));
    }

  private:
    // The key of two neighbouring words in the table of the pairs: a number of 64 bits of
    // both, in an order of its own.
    static std::uint64_t PairKey(std::uint64_t first, std::uint64_t second) {
        return (first ^ std::rotl(second, 29)) * 0xD6E8FEB86659FD93ull + 0x9E3779B97F4A7C15ull;
    }

    // The segments listed under a pair: the last kPostings, in a ring whose next place is
    // given by the number of segments the pair was ever listed under (kept beside the pair's
    // list in the table of the pairs, so that the lists are ordered without reading them).
    // A segment is named by where its words start in words_, which grows with every segment,
    // so that the later of two segments has the greater name.
    struct alignas(32) Postings {
        std::uint32_t starts[kPostings];
        std::uint16_t lengths[kPostings];  // the words of each, at most kMaxFuzzyWords
    };

    static_assert(sizeof(Postings) == 96, "a list takes two lines of memory");
    // Most pairs are used by a few segments only: a pair's list starts
    // short, with room for kShortPostings segments, and is moved into a whole one when it
    // takes one more, which keeps the lists' memory (all of it new memory that the system must
    // clear first) at a third. A list's number has kWholeList set when it is a whole one.
    static constexpr std::size_t kShortPostings = 4;
    struct ShortPostings {
        std::uint32_t starts[kShortPostings];
        std::uint16_t lengths[kShortPostings];
    };
    static_assert(sizeof(ShortPostings) == 24, "a short list takes a quarter of the room");
    static constexpr std::uint32_t kWholeList = 0x80000000u;

    // Asks for the lines of memory of a list.
    [[gnu::always_inline]] void PrefetchList(std::uint32_t list) const {
        const char* bytes = nullptr;
        std::size_t size = 0;
        if (list & kWholeList) {
            bytes = reinterpret_cast<const char*>(&postings_[list & ~kWholeList]);
            size = sizeof(Postings);
        } else {
            bytes = reinterpret_cast<const char*>(&shortPostings_[list]);
            size = sizeof(ShortPostings);
        }
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + size - 1);
    }

    // How many segments a pair was listed under, in the low kListedBits of its slot's extra,
    // counted up to kMostListed. Of a pair listed under one segment, the slot holds that
    // segment: its name in the value, its length in the rest of the extra. Of one listed under
    // more, the value is its list's number.
    static constexpr int kListedBits = 23;
    static constexpr std::uint32_t kMostListed = (std::uint32_t{1} << kListedBits) - 1;
    static_assert(kMaxFuzzyWords < (1u << (32 - kListedBits)), "a length fits above the count");
    static std::uint32_t Listed(const FlatTable::Slot& slot) { return slot.extra & kMostListed; }

    // The distinct pairs of a segment and their slots in the table of the pairs, which stay
    // where they are until the segment is stored.
    struct Gathered {
        std::vector<std::uint64_t> keys;
        std::vector<FlatTable::Slot*> pairSlots;
    };
    // Gathers the pairs of a segment into into, finding those of waiting (gathered before and
    // not yet stored) again when their slots move.
    void Gather(std::span<const std::uint64_t> words, Gathered& into, Gathered* waiting);
    Gathered gathered_[2];
    // The segment, with its signature, stored under its pairs.
    void Store(std::span<const std::uint64_t> words, std::uint64_t signature,
               const std::vector<FlatTable::Slot*>& pairSlots);

    // Each stored segment's words are led by its signature: a set of 64 bits, one for each of
    // its words (of its hash). Two segments have no more words in common than the words of
    // one whose bits the other's signature holds.
    static std::uint64_t SignatureBit(std::uint64_t word) {
        return std::uint64_t{1} << ((word * std::uint64_t{0x9E3779B97F4A7C15ull}) >> 58);
    }
    static std::uint64_t SignatureOf(std::span<const std::uint64_t> stored) {
        return stored.data()[-1];
    }

    // A segment whose candidates are gathered, until they are measured: its words, its
    // signature and the weight of each bit (the words that set it, when some bit has more
    // than one), and its candidates ranked as Search ranks them.
    struct Searched {
        std::vector<std::uint64_t> words;
        std::uint64_t signature = 0;
        std::uint8_t weights[64] = {};
        bool weighted = false;
        std::uint64_t best[kCandidates] = {};
        std::size_t kept = 0;
    };
    // Gathers the candidates of a segment of kMinFuzzyWords to kMaxFuzzyWords words, whose
    // pairs are gathered, into out, and stores the segment.
    void Search(std::span<const std::uint64_t> words, const Gathered& pairs, Searched& out);
    // The best similarity to the candidates that Search gathered, as FindAndAdd gives it.
    int Measure(const Searched& searched);
    Searched searched_[2];

    // The words of every stored segment one after another, each led by the segment's
    // signature, as the words' hashes: two words are equal when their hashes are.
    GrowingArray<std::uint64_t> words_;
    std::size_t stored_ = 0;
    FlatTable pairs_;  // a pair's key to its list or segment (value) and the segments it was
                       // listed under (extra)
    GrowingArray<Postings> postings_;            // the whole lists, by their numbers
    GrowingArray<ShortPostings> shortPostings_;  // the short lists, by their numbers
    // A stored segment met by a search, in one number: the segment's name in the low 32 bits,
    // the number of the search above it (kMetSearchBits), and the place of its rank in ranks_
    // at the top (a search walks fewer than 2 * kMaxFuzzyWords lists), so that one comparison
    // tells whether a slot holds the segment looked for in this search.
    static constexpr int kMetSearchBits = 16;
    static_assert(2 * kMaxFuzzyWords * kPostings < (1u << (32 - kMetSearchBits)),
                  "the places of the segments met fit above the search's number");
    std::vector<std::uint64_t> local_;
    std::uint32_t search_ = 0;
    // A distinct pair of the segment being gathered: its key and the segment.
    struct Seen {
        std::uint64_t key = 0;
        std::uint32_t segment = 0;
    };
    std::vector<Seen> seen_;
    std::uint32_t segment_ = 0;
    std::vector<std::uint64_t> ranks_;     // the ranks of the segments met by the search
    std::vector<std::uint32_t> ends_;      // where the segments first met in each list end
    std::vector<std::uint32_t> repeated_;  // the places in ranks_ of those met again
    std::vector<std::uint64_t> order_;     // the lists walked: their sizes and places in slots_
    std::vector<std::uint64_t> whole_;     // the whole lists, to choose the rarest
    std::vector<std::size_t> row_;         // the row of the distance table
};

}  // namespace quillet

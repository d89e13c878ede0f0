#include "analysis/similarity_index.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>

#include "text/byte_scan.h"
#include "text/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet {

namespace {

// The word edit distance by one row of the distance table, over the shorter segment.
template <typename Word>
std::size_t TableDistance(std::span<const Word> a, std::span<const Word> b,
                          std::vector<std::size_t>& row) {
    if (a.size() < b.size())
        std::swap(a, b);
    row.resize(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] =
                std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::size_t WordEditDistance(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    std::vector<std::size_t> row;
    return WordEditDistance(a, b, row);
}

std::size_t WordEditDistance(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                             std::vector<std::size_t>& row) {
    return TableDistance(a, b, row);
}

int SimilarityPercent(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    std::vector<std::size_t> row;
    return SimilarityPercent(a, b, row);
}

int SimilarityPercent(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                      std::vector<std::size_t>& row) {
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer == 0)
        return 100;
    const std::size_t distance = WordEditDistance(a, b, row);
    return static_cast<int>((longer - distance) * 100 / longer);
}

namespace {

// WordHashesInto, where fixedAscii tells that the ASCII delimiters are the fixed ones alone.
template <bool fixedAscii>
std::size_t HashWords(std::string_view key, const DelimiterSet& delimiters,
                      std::uint64_t* const words) {
    constexpr std::uint64_t kOffset = 1469598103934665603ull;
    constexpr std::uint64_t kPrime = 1099511628211ull;
    // The words are written through a plain pointer rather than pushed one by one, into the
    // room that the caller made (WordHashRoom). A hash is written at every end of a word or
    // delimiter and kept only at the end of a word, without a branch; the place after the last
    // word kept takes those that are not.
    std::size_t count = 0;
    std::uint64_t hash = kOffset;
    bool inWord = false;
    // A word's hash is FNV-1a over its bytes. Nearly every byte of a key is ASCII, one
    // character of its own, judged by the delimiter set's table: a run of such bytes that are
    // no delimiters is hashed in a loop of its own, which does no more for each byte than hash
    // it and look at the next one. With the fixed delimiters alone, that loop goes on over the
    // printable bytes from '!' to DEL, told by one comparison; any other byte ends it and is
    // judged as the first byte of a run is.
    const auto goesOn = [&delimiters](unsigned char c) {
        if constexpr (fixedAscii)
            return static_cast<unsigned char>(c - 0x21) < 0x5F;
        else
            return c < 0x80 && !delimiters.IsAsciiDelimiter(c);
    };
    const char* const begin = key.data();
    const char* const end = begin + key.size();
    for (const char* p = begin; p != end;) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            if (!delimiters.IsAsciiDelimiter(c)) {
                std::uint64_t h = hash;
                do {
                    h = (h ^ c) * kPrime;
                    if (++p == end)
                        break;
                    c = static_cast<unsigned char>(*p);
                } while (goesOn(c));
                hash = h;
                inWord = true;
                continue;
            }
            ++p;
        } else {
            std::size_t i = static_cast<std::size_t>(p - begin);
            const std::size_t start = i;
            const bool delimiter = delimiters.IsDelimiter(utf8::Next(key, i));
            p = begin + i;
            if (!delimiter) {
                for (std::size_t k = start; k < i; ++k)
                    hash = (hash ^ static_cast<unsigned char>(key[k])) * kPrime;
                inWord = true;
                continue;
            }
        }
        words[count] = hash;
        count += inWord ? 1 : 0;
        inWord = false;
        hash = kOffset;
    }
    words[count] = hash;
    count += inWord ? 1 : 0;
    return count;
}

}  // namespace

std::size_t WordHashesInto(std::string_view key, const DelimiterSet& delimiters,
                           std::uint64_t* out) {
    if (delimiters.OnlyFixedAscii())
        return HashWords<true>(key, delimiters, out);
    return HashWords<false>(key, delimiters, out);
}

void WordHashes(std::string_view key, const DelimiterSet& delimiters,
                std::vector<std::uint64_t>& out) {
    const std::size_t at = out.size();
    out.resize(at + WordHashRoom(key));
    out.resize(at + WordHashesInto(key, delimiters, out.data() + at));
}

namespace {

// The places k of lengths (kPostings of them) where lengths[k] - lowest <= range, reckoned
// without sign, as the bits k of the result. The lengths are at most kMaxFuzzyWords and range
// is less than 2^16, so the difference in 16 bits without sign is the same test. With SSE2 (on
// every 64-bit x86 processor) the sixteen are tested at once: a difference at most range is
// one whose saturated subtraction of range leaves nothing.
std::uint32_t AllowedLengths(const std::uint16_t* lengths, std::uint32_t lowest,
                             std::uint32_t range) {
    static_assert(SimilarityIndex::kPostings == 16,
                  "the test takes the sixteen lengths of a list at once");
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(static_cast<short>(lowest));
    const __m128i most = _mm_set1_epi16(static_cast<short>(range));
    const __m128i zero = _mm_setzero_si128();
    const auto test = [&](const std::uint16_t* eight) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight));
        return _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, low), most), zero);
    };
    const __m128i bytes = _mm_packs_epi16(test(lengths), test(lengths + 8));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
#else
    std::uint32_t allowed = 0;
    for (std::size_t k = 0; k < SimilarityIndex::kPostings; ++k)
        allowed |= std::uint32_t{lengths[k] - lowest <= range} << k;
    return allowed;
#endif
}

// The word edit distance of a and b when it is at most limit, else limit + 1: the table is given
// up as soon as a whole row exceeds the limit, since the distance is at least a row's least
// value.
std::size_t BoundedDistance(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                            std::size_t limit, std::vector<std::size_t>& row) {
    if (a.size() < b.size())
        std::swap(a, b);
    if (a.size() - b.size() > limit)
        return limit + 1;
    row.resize(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        std::size_t least = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] =
                std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
            least = std::min(least, row[j]);
        }
        if (least > limit)
            return limit + 1;
    }
    return row[b.size()];
}

// The masks of the words of a segment of at most 64 words, each the places where the word
// stands, in a small table with open addressing that the words of another segment look up.
class WordMasks {
  public:
    void Make(std::span<const std::uint32_t> words, std::size_t distinct) {
        std::size_t room = 16;
        while (room < distinct * 2)
            room *= 2;
        slots_.assign(room, Slot{});
        mask_ = room - 1;
        // A slot in use has a place, so a free one is told by its empty mask, and every hash,
        // whatever its bits, is a key of its own.
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::size_t at = Home(words[i]);
            while (slots_[at].places != 0 && slots_[at].key != words[i])
                at = (at + 1) & mask_;
            slots_[at].key = words[i];
            slots_[at].places |= std::uint64_t{1} << i;
        }
    }
    // The places of word in the segment, 0 when it does not stand there.
    std::uint64_t Of(std::uint32_t word) const {
        for (std::size_t at = Home(word);; at = (at + 1) & mask_) {
            const Slot& s = slots_[at];
            if (s.places == 0 || s.key == word)
                return s.places;
        }
    }

  private:
    struct Slot {
        std::uint64_t places = 0;
        std::uint32_t key = 0;
    };
    std::size_t Home(std::uint32_t key) const {
        return static_cast<std::size_t>((key * std::uint64_t{0x9E3779B97F4A7C15ull}) >> 40) & mask_;
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// The word edit distance of a pattern of m words (1 to 64, given by their masks) and text when
// it is at most limit, else limit + 1, by the bit-parallel algorithm of Myers in Hyyro's form: a
// column of the distance table is held as two masks of its steps up and down, and a word of the
// text moves the whole column at once. The distance is the same as the table's; only the work
// differs. The distance falls by at most one a word, so the walk is given up as soon as the
// words left cannot bring it down to the limit.
std::size_t BitParallelDistance(std::size_t m, const WordMasks& masks,
                                std::span<const std::uint32_t> text, std::size_t limit) {
    if (std::max(m, text.size()) - std::min(m, text.size()) > limit)
        return limit + 1;
    const std::uint64_t high = std::uint64_t{1} << (m - 1);
    std::uint64_t pv = ~std::uint64_t{0};
    std::uint64_t mv = 0;
    std::size_t score = m;
    for (std::size_t j = 0; j < text.size(); ++j) {
        const std::uint64_t eq = masks.Of(text[j]);
        const std::uint64_t xv = eq | mv;
        const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
        std::uint64_t ph = mv | ~(xh | pv);
        std::uint64_t mh = pv & xh;
        if (ph & high)
            ++score;
        else if (mh & high)
            --score;
        ph = (ph << 1) | 1;
        mh <<= 1;
        pv = mh | ~(xv | ph);
        mv = ph & xv;
        if (score > limit + (text.size() - j - 1))
            return limit + 1;
    }
    return score <= limit ? score : limit + 1;
}

}  // namespace

std::size_t SimilarityIndex::Number(std::span<const std::uint64_t> words) {
    // The distinct words are found by a small table of this segment alone, keyed by the words'
    // hashes, whose slots carry the number of the segment that used them last, so that it is
    // never cleared; ids_ holds for each word the place of its distinct word until the numbers
    // are known. The distinct words stand in the order they first come in, which changes
    // nothing: only which lists are walked counts, and which segments they give, not in what
    // order. Found by sorting the words by their hashes instead, they took about 1.4 times as
    // long to number (perf over bench_analysis memory of the Python documentation, fuzzy).
    std::size_t room = 64;
    while (room < words.size() * 2)
        room *= 2;
    if (seen_.size() < room)
        seen_.resize(room, Seen{});
    if (++segment_ == 0) {
        std::fill(seen_.begin(), seen_.end(), Seen{});
        segment_ = 1;
    }
    const std::uint32_t segment = segment_;
    Seen* const seen = seen_.data();
    const std::size_t mask = room - 1;
    distinct_.clear();
    counts_.clear();
    ids_.resize(words.size());
    std::size_t most = 1;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint64_t hash = words[i];
        std::size_t at = static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 40) & mask;
        while (seen[at].segment == segment && seen[at].hash != hash)
            at = (at + 1) & mask;
        Seen& slot = seen[at];
        if (slot.segment != segment) {
            slot = Seen{hash, segment, static_cast<std::uint32_t>(distinct_.size())};
            distinct_.push_back(hash);
            counts_.push_back(1);
        } else {
            most = std::max<std::size_t>(most, ++counts_[slot.place]);
        }
        ids_[i] = slot.place;
    }
    // The slots of the words and their lists have been asked for by the caller (the table of
    // the words and the lists are far larger than the processor's cache). Room is made for all
    // of the words first, so that the slots stay where they are until the segment is stored.
    // A word never met before is given its number once all are looked up, the new ones of the
    // segment in the order of their hashes, as they always were: the numbers order the lists of
    // as many segments, and so tell which of them are walked.
    wordIds_.Reserve(distinct_.size());
    slots_.clear();
    added_.clear();
    for (std::size_t d = 0; d < distinct_.size(); ++d) {
        bool added = false;
        slots_.push_back(&wordIds_.FindOrAdd(distinct_[d], added, [] { return 0u; }));
        if (added)
            added_.push_back(static_cast<std::uint32_t>(d));
    }
    for (std::size_t i = 1; i < added_.size(); ++i) {
        const std::uint32_t moved = added_[i];
        std::size_t j = i;
        for (; j > 0 && distinct_[moved] < distinct_[added_[j - 1]]; --j)
            added_[j] = added_[j - 1];
        added_[j] = moved;
    }
    for (std::uint32_t d : added_)
        slots_[d]->value = static_cast<std::uint32_t>(postings_.Add(1));
    for (std::uint32_t& id : ids_)
        id = slots_[id]->value;
    return most;
}

int SimilarityIndex::FindAndAdd(std::span<const std::uint64_t> words) {
    // All the slots of the words are asked for first, so that their misses overlap, and then
    // the lists of those found.
    PrefetchWords(words);
    PrefetchLists(words);
    Searched& searched = searched_[0];
    return Search(words, searched) ? Measure(searched) : -1;
}

void SimilarityIndex::FindAndAddAll(std::span<const std::uint64_t> words,
                                    std::span<const std::size_t> starts, std::vector<int>& found) {
    const std::size_t count = starts.empty() ? 0 : starts.size() - 1;
    const auto wordsOf = [&](std::size_t k) {
        return words.subspan(starts[k], starts[k + 1] - starts[k]);
    };
    found.assign(count, -1);
    // The slots of a segment's words are asked for eight segments ahead and their lists four
    // ahead (the lists' places stand in the slots): a segment's search takes less time than a
    // miss of the cache on a busy machine, and what is asked for is small. Those of the first
    // segments are asked for before the first search.
    // Each search is measured after the next one has gathered its candidates, so that the
    // signatures of its candidates, asked for at the end of its gathering, have come by then.
    // The result is the same: a measure reads only segments stored before.
    for (std::size_t k = 0; k < std::min<std::size_t>(8, count); ++k)
        PrefetchWords(wordsOf(k));
    for (std::size_t k = 0; k < std::min<std::size_t>(4, count); ++k)
        PrefetchLists(wordsOf(k));
    std::size_t waiting = count;  // the segment whose candidates wait to be measured
    for (std::size_t k = 0; k < count; ++k) {
        if (k + 8 < count)
            PrefetchWords(wordsOf(k + 8));
        if (k + 4 < count)
            PrefetchLists(wordsOf(k + 4));
        const bool searched = Search(wordsOf(k), searched_[k % 2]);
        if (waiting < count)
            found[waiting] = Measure(searched_[waiting % 2]);
        waiting = searched ? k : count;
    }
    if (waiting < count)
        found[waiting] = Measure(searched_[waiting % 2]);
}

bool SimilarityIndex::Search(std::span<const std::uint64_t> words, Searched& out) {
    const std::size_t n = words.size();
    if (n < kMinFuzzyWords || n > kMaxFuzzyWords)
        return false;
    const std::size_t most = Number(words);
    // The table's slots tell their search by its number; when the numbers wrap, the table is
    // cleared so that no old slot seems to be of the new search.
    if (++search_ == 0) {
        std::fill(local_.begin(), local_.end(), Met{});
        search_ = 1;
    }
    // The lists of the words (the segment is listed under all of its words at the end) are
    // walked rarest first, and only as many of them as a segment of 50% must meet: such a
    // segment shares at least half of the words, so at least k = that half / the most times a
    // word stands in the segment distinct ones of them, and thus one of any (distinct words -
    // k + 1). The common words, whose lists are full, are mostly left out.
    const std::size_t half = (n + 1) / 2;
    const std::size_t sharedAtLeast = (half + most - 1) / most;
    // A segment of 50% has at least half of the words in common with this one, and this one's
    // words that were never met before are in no stored segment: when the others are fewer
    // than half, no list needs to be walked.
    // The same pass over the words' slots gives the lists' order numbers (below), and the
    // signature of the segment, with whether some bit of it is set by more than one word.
    std::size_t metBefore = 0;
    std::uint64_t signature = 0;
    bool weighted = false;
    order_.resize(slots_.size());
    for (std::size_t d = 0; d < slots_.size(); ++d) {
        const FlatTable::Slot& slot = *slots_[d];
        metBefore += slot.extra != 0 ? counts_[d] : 0;
        order_[d] = std::uint64_t{slot.extra} << 32 | slot.value;
        const std::uint64_t bit = SignatureBit(slot.value);
        weighted |= ((signature & bit) != 0) | (counts_[d] > 1);
        signature |= bit;
    }
    const std::size_t walked =
        metBefore < half
            ? 0
            : std::min(slots_.size(),
                       distinct_.size() - std::min(sharedAtLeast, distinct_.size()) + 1);
    // The lists are ordered by how many segments each has taken, then by its word's number, as
    // one number each, so that the order reads no list. Only which lists come first counts,
    // not their order among themselves. Nothing is ordered when no list is walked. Most often
    // only a few lists are left out: those are found one by one, the greatest of the others
    // each time, and put out of the way. Else, of a few, those that fewer than walked others
    // come before are kept, found without a branch on each comparison.
    if (walked > 0 && walked < order_.size()) {
        const std::size_t left = order_.size() - walked;
        if (left <= 8) {
            std::uint64_t* const lists = order_.data();
            for (std::size_t size = order_.size(); size > walked; --size) {
                std::uint64_t greatest = lists[0];
                std::size_t at = 0;
                for (std::size_t j = 1; j < size; ++j) {
                    const bool greater = lists[j] > greatest;
                    greatest = greater ? lists[j] : greatest;
                    at = greater ? j : at;
                }
                lists[at] = lists[size - 1];
            }
        } else if (order_.size() <= 32) {
            std::uint64_t before[32];
            for (std::size_t i = 0; i < order_.size(); ++i) {
                std::size_t smaller = 0;
                for (std::size_t j = 0; j < order_.size(); ++j)
                    smaller += order_[j] < order_[i] ? 1 : 0;
                before[i] = smaller;
            }
            std::size_t kept = 0;
            for (std::size_t i = 0; i < order_.size(); ++i) {
                order_[kept] = order_[i];
                kept += before[i] < walked ? 1 : 0;
            }
        } else {
            std::nth_element(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(walked),
                             order_.end());
        }
    }
    // The segments met are counted in a small table of this search alone, found by their
    // names, rather than in a place per stored segment: the table stays in the processor's
    // cache, where a place per segment of a large run would not. Its slots carry the number of
    // the search that used them last, so it is never cleared.
    std::size_t room = 256;
    while (room < walked * kPostings * 4)
        room *= 2;
    if (local_.size() < room)
        local_.resize(room, Met{});
    const std::size_t mask = room - 1;
    // Only a segment of a length that allows 50% can be a candidate: that needs a distance of
    // at most half the longer segment, and the distance is at least the difference of the
    // lengths. A segment's length is the same in every list, so the others are left out of
    // each list before the table is looked at, without a branch on each (nearly one in three
    // is left out, and which ones cannot be foreseen).
    // Nearly every segment is met once only: a segment met for the first time is given the
    // next place in ranks_, which holds its rank as the ranking below reads it (one shared word
    // at first), and its slot in the table keeps that place, where each further meeting adds a
    // shared word; a segment met a second time is noted in repeated_. Each list is read from
    // its oldest segment on, so that the ranks of the segments first met in one list, which end
    // where ends_ notes, stand from the lowest up but for those met again: the places of a
    // list are found by counting the trailing zeros of its mask, which takes fewer steps than
    // counting the leading ones.
    // The tables are read through plain pointers and the search's number from a local, which
    // the writes to the slots cannot change.
    static_assert(kMaxFuzzyWords < 512, "the ranks keep the lengths in 9 bits");
    constexpr std::uint64_t kOneShared = std::uint64_t{1} << 41;
    ranks_.resize(walked * kPostings);
    ends_.resize(walked);
    repeated_.clear();
    std::uint64_t* const ranks = ranks_.data();
    Met* const local = local_.data();
    const std::uint32_t search = search_;
    std::size_t metCount = 0;
    const auto lowest = static_cast<std::uint32_t>((n + 1) / 2);    // a length m allows 50% when
    const auto range = static_cast<std::uint32_t>(n * 2) - lowest;  // m - lowest <= range
    for (std::size_t w = 0; w < walked; ++w) {
        const auto listed = static_cast<std::uint32_t>(order_[w] >> 32);
        // The list of a word met for the first time holds no segment, and its memory may not
        // have been read or written yet: it is not read, which gives the same (it is walked
        // first, as it has taken the fewest segments).
        if (listed == 0) {
            ends_[w] = static_cast<std::uint32_t>(metCount);
            continue;
        }
        const Postings& p = postings_[static_cast<std::uint32_t>(order_[w])];
        // The places of the list whose segments' lengths are allowed, as bits; a place never
        // written has the length 0, which is not.
        std::uint32_t allowed = AllowedLengths(p.lengths, lowest, range);
        // Turned so that the oldest segment stands in the lowest bit and each bit above holds
        // the one after it.
        const std::uint32_t next = listed % kPostings;
        allowed = ((allowed << (kPostings - next)) | (allowed >> next)) & 0xFFFF;
        while (allowed != 0) {
            const int bit = std::countr_zero(allowed);
            allowed &= allowed - 1;
            const std::size_t k = (static_cast<std::size_t>(bit) + next) % kPostings;
            const std::uint32_t start = p.starts[k];
            std::size_t slot = (start * std::size_t{2654435761u}) & mask;
            while (local[slot].search == search && local[slot].start != start)
                slot = (slot + 1) & mask;
            Met& met = local[slot];
            if (met.search != search) {
                met.search = search;
                met.start = start;
                met.place = static_cast<std::uint32_t>(metCount);
                ranks[metCount++] = kOneShared | std::uint64_t{start} << 9 | p.lengths[k];
            } else {
                if (ranks[met.place] < 2 * kOneShared)
                    repeated_.push_back(met.place);
                ranks[met.place] += kOneShared;
            }
        }
        ends_[w] = static_cast<std::uint32_t>(metCount);
    }
    // The candidates: the kCandidates of those that share the most of the walked words, the
    // latest first among equals. Each is ranked by one number: its shared words, its name, its
    // length. They are kept in order, best first: a segment that beats the last takes its
    // place, and the kept ones that it beats move down one each.
    // The segments met more than once are few and ranked first. Those met once are ranked list
    // by list, latest first (from the end of the list's ranks back): past the first of a list
    // that is not kept, none of that list is.
    std::uint64_t best[kCandidates] = {};
    const auto rankIn = [&best](std::uint64_t rank) {
        std::size_t at = kCandidates - 1;
        for (; at > 0 && best[at - 1] < rank; --at)
            best[at] = best[at - 1];
        best[at] = rank;
    };
    for (std::uint32_t place : repeated_) {
        if (ranks[place] > best[kCandidates - 1])
            rankIn(ranks[place]);
    }
    for (std::size_t w = 0, from = 0; w < walked; from = ends_[w], ++w) {
        for (std::size_t t = ends_[w]; t > from;) {
            const std::uint64_t rank = ranks[--t];
            if (rank >= 2 * kOneShared)
                continue;
            if (rank <= best[kCandidates - 1])
                break;
            rankIn(rank);
        }
    }
    std::size_t kept = 0;
    while (kept < kCandidates && best[kept] != 0)
        ++kept;
    // The signatures of the candidates stand far apart in a large array, and are asked for
    // now.
    out.kept = kept;
    for (std::size_t k = 0; k < kept; ++k) {
        out.best[k] = best[k];
        __builtin_prefetch(words_.data() + static_cast<std::uint32_t>(best[k] >> 9) -
                           kSignatureWords);
    }
    // The weight of each bit of the signature: the words of the segment that set it.
    if (weighted) {
        std::fill(std::begin(out.weights), std::end(out.weights), std::uint8_t{0});
        for (std::size_t d = 0; d < slots_.size(); ++d) {
            const auto bit =
                static_cast<std::size_t>(std::countr_zero(SignatureBit(slots_[d]->value)));
            out.weights[bit] = static_cast<std::uint8_t>(
                std::min<std::size_t>(255, out.weights[bit] + counts_[d]));
        }
    }
    out.signature = signature;
    out.weighted = weighted;
    out.distinct = distinct_.size();
    Store(signature);
    out.words.swap(ids_);
    return true;
}

int SimilarityIndex::Measure(const Searched& searched) {
    const std::span<const std::uint32_t> own = searched.words;
    const std::size_t n = own.size();
    const auto candidate = [&](std::size_t k) {
        return std::span<const std::uint32_t>(
            words_.data() + static_cast<std::uint32_t>(searched.best[k] >> 9),
            searched.best[k] & 0x1FF);
    };
    // A segment of at most 64 words is measured by the bit-parallel distance, with the masks of
    // its words made once for all its candidates (when the first candidate is measured); a
    // longer one by the table.
    const bool bitParallel = n <= 64;
    // One table of masks per thread, kept from one search to the next so that its memory is
    // not made anew each time.
    thread_local WordMasks masks;
    bool masksMade = false;
    int found = -1;
    for (std::size_t k = 0; k < searched.kept; ++k) {
        const std::span<const std::uint32_t> other = candidate(k);
        const std::size_t longer = std::max(n, other.size());
        // Only a similarity above the best so far, and of 50% at least, is of use: a distance
        // d gives (longer - d) * 100 / longer percent, rounded down.
        const std::size_t wanted = static_cast<std::size_t>(std::max(50, found + 1));
        const std::size_t least = (wanted * longer + 99) / 100;
        const std::size_t limit = longer - least;
        // The distance is at least the longer length less the words the two have in common,
        // and those are no more than the words of this segment whose bits the other's
        // signature has: a candidate that cannot reach the limit by that count is not measured.
        const std::uint64_t common = searched.signature & SignatureOf(other);
        std::size_t shareable = bytescan::BitsSet64(common);
        if (searched.weighted && shareable < least) {
            shareable = 0;
            for (std::uint64_t bits = common; bits != 0; bits &= bits - 1)
                shareable += searched.weights[std::countr_zero(bits)];
        }
        if (std::min(shareable, other.size()) < least)
            continue;
        if (bitParallel && !masksMade) {
            masks.Make(own, searched.distinct);
            masksMade = true;
        }
        const std::size_t distance = bitParallel ? BitParallelDistance(n, masks, other, limit)
                                                 : BoundedDistance(own, other, limit, row_);
        if (distance <= limit)
            found = static_cast<int>((longer - distance) * 100 / longer);
        if (found == 100)
            break;
    }
    return found;
}

void SimilarityIndex::Store(std::uint64_t signature) {
    // A segment is named by where its words start, in 32 bits: past that the index takes no
    // more segments (some sixteen gigabytes of words, far beyond what a run can hold).
    if (words_.size() + kSignatureWords + ids_.size() > std::numeric_limits<std::uint32_t>::max())
        return;
    const std::size_t at = words_.Add(kSignatureWords + ids_.size());
    words_[at] = static_cast<std::uint32_t>(signature);
    words_[at + 1] = static_cast<std::uint32_t>(signature >> 32);
    const auto start = static_cast<std::uint32_t>(at + kSignatureWords);
    std::copy(ids_.begin(), ids_.end(), words_.data() + start);
    for (FlatTable::Slot* slot : slots_) {
        Postings& p = postings_[slot->value];
        p.starts[slot->extra % kPostings] = start;
        p.lengths[slot->extra % kPostings] = static_cast<std::uint16_t>(ids_.size());
        ++slot->extra;
    }
    ++stored_;
}

}  // namespace quillet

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
std::size_t BoundedDistance(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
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
    void Make(std::span<const std::uint64_t> words) {
        std::size_t room = 16;
        while (room < words.size() * 2)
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
    std::uint64_t Of(std::uint64_t word) const {
        for (std::size_t at = Home(word);; at = (at + 1) & mask_) {
            const Slot& s = slots_[at];
            if (s.places == 0 || s.key == word)
                return s.places;
        }
    }

  private:
    struct Slot {
        std::uint64_t places = 0;
        std::uint64_t key = 0;
    };
    std::size_t Home(std::uint64_t key) const {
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
                                std::span<const std::uint64_t> text, std::size_t limit) {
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

void SimilarityIndex::Gather(std::span<const std::uint64_t> words, Gathered& into,
                             Gathered* waiting) {
    // The distinct pairs are found by a small table of this segment alone, keyed by the pairs,
    // whose slots carry the number of the segment that used them last, so that it is never
    // cleared. They stand in the order they first come in, which changes nothing but which of
    // two lists of as many segments is walked first.
    const std::size_t n = words.size();
    std::size_t room = 64;
    while (room < n * 2)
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
    into.keys.clear();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::uint64_t key = PairKey(words[i], words[i + 1]);
        std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask;
        while (seen[at].segment == segment && seen[at].key != key)
            at = (at + 1) & mask;
        if (seen[at].segment != segment) {
            seen[at] = Seen{key, segment};
            into.keys.push_back(key);
        }
    }
    // The slots of the pairs have been asked for by the caller (the table of the pairs is far
    // larger than the processor's cache). Room is made for all of the pairs first, so that the
    // slots stay where they are until the segment is stored; when that moves the slots, those
    // of the segment gathered before, which waits to be searched for, are found again.
    const std::size_t capacity = pairs_.Capacity();
    pairs_.Reserve(into.keys.size());
    if (waiting != nullptr && pairs_.Capacity() != capacity) {
        for (std::size_t t = 0; t < waiting->keys.size(); ++t) {
            bool added = false;
            waiting->pairSlots[t] = &pairs_.FindOrAdd(waiting->keys[t], added, [] { return 0u; });
        }
    }
    into.pairSlots.clear();
    for (std::uint64_t key : into.keys) {
        bool added = false;
        FlatTable::Slot& slot = pairs_.FindOrAdd(key, added, [] { return 0u; });
        into.pairSlots.push_back(&slot);
        // The lists are far larger than the processor's cache too, and are asked for now, a
        // search ahead of their reading. A pair used once keeps its segment in its slot.
        if (Listed(slot) > 1)
            PrefetchList(slot.value);
    }
}

int SimilarityIndex::FindAndAdd(std::span<const std::uint64_t> words) {
    // All the slots of the pairs are asked for first, so that their misses overlap.
    if (words.size() < kMinFuzzyWords || words.size() > kMaxFuzzyWords)
        return -1;
    PrefetchPairs(words);
    Gather(words, gathered_[0], nullptr);
    Searched& searched = searched_[0];
    Search(words, gathered_[0], searched);
    return Measure(searched);
}

void SimilarityIndex::FindAndAddAll(std::span<const std::uint64_t> words,
                                    std::span<const std::size_t> starts, std::vector<int>& found) {
    const std::size_t count = starts.empty() ? 0 : starts.size() - 1;
    const auto wordsOf = [&](std::size_t k) {
        return words.subspan(starts[k], starts[k + 1] - starts[k]);
    };
    const auto searchedFor = [&](std::size_t k) {
        const std::size_t n = starts[k + 1] - starts[k];
        return n >= kMinFuzzyWords && n <= kMaxFuzzyWords;
    };
    found.assign(count, -1);
    // Three steps for each segment, each a segment ahead of the next, so that what one asks
    // memory for has come when the next reads it: the slots of its pairs are asked for four
    // segments ahead; its pairs are gathered (their slots found and their lists asked for) a
    // segment ahead of its search; and its candidates, whose signatures the search asks for,
    // are measured after the next segment's search. The result is the same as one segment
    // after another: a gathering changes no list, only adds pairs that no segment has taken
    // yet, and a measure reads only segments stored before.
    constexpr std::size_t kAhead = 4;
    for (std::size_t k = 0; k < std::min(kAhead, count); ++k)
        PrefetchPairs(wordsOf(k));
    std::size_t next = 0;  // the next segment searched for, gathered ahead
    while (next < count && !searchedFor(next))
        ++next;
    if (next < count)
        Gather(wordsOf(next), gathered_[0], nullptr);
    std::size_t gathered = 0;     // which of gathered_ holds the next segment's pairs
    std::size_t waiting = count;  // the segment whose candidates wait to be measured
    std::size_t round = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (k + kAhead < count)
            PrefetchPairs(wordsOf(k + kAhead));
        if (k != next)
            continue;
        // Finds the segment after this one that is searched for, and gathers its pairs.
        std::size_t after = k + 1;
        while (after < count && !searchedFor(after))
            ++after;
        if (after < count)
            Gather(wordsOf(after), gathered_[1 - gathered], &gathered_[gathered]);
        Searched& searched = searched_[round % 2];
        Search(wordsOf(k), gathered_[gathered], searched);
        if (waiting < count)
            found[waiting] = Measure(searched_[(round + 1) % 2]);
        waiting = k;
        ++round;
        gathered = 1 - gathered;
        next = after;
    }
    if (waiting < count)
        found[waiting] = Measure(searched_[(round + 1) % 2]);
}

namespace {

// Keeps in the front of lists (each a list's size above its number) the keep that are least,
// in no particular order, when there are more.
void KeepLeast(std::vector<std::uint64_t>& lists, std::size_t keep) {
    if (keep >= lists.size())
        return;
    // Most often only a few lists are left out: those are found one by one, the greatest of the
    // others each time, and put out of the way. Else, of a few, those that fewer than keep
    // others come before are kept, found without a branch on each comparison.
    const std::size_t left = lists.size() - keep;
    if (left <= 8) {
        std::uint64_t* const all = lists.data();
        for (std::size_t size = lists.size(); size > keep; --size) {
            std::uint64_t greatest = all[0];
            std::size_t at = 0;
            for (std::size_t j = 1; j < size; ++j) {
                const bool greater = all[j] > greatest;
                greatest = greater ? all[j] : greatest;
                at = greater ? j : at;
            }
            all[at] = all[size - 1];
        }
    } else if (lists.size() <= 32) {
        std::uint64_t before[32];
        for (std::size_t i = 0; i < lists.size(); ++i) {
            std::size_t smaller = 0;
            for (std::size_t j = 0; j < lists.size(); ++j)
                smaller += lists[j] < lists[i] ? 1 : 0;
            before[i] = smaller;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < lists.size(); ++i) {
            lists[kept] = lists[i];
            kept += before[i] < keep ? 1 : 0;
        }
    } else {
        std::nth_element(lists.begin(), lists.begin() + static_cast<std::ptrdiff_t>(keep),
                         lists.end());
    }
    lists.resize(keep);
}

}  // namespace

void SimilarityIndex::Search(std::span<const std::uint64_t> words, const Gathered& pairs,
                             Searched& out) {
    const std::size_t n = words.size();
    const std::vector<FlatTable::Slot*>& pairSlots = pairs.pairSlots;
    // The table's slots tell their search by its number; when the numbers wrap, the table is
    // cleared so that no old slot seems to be of the new search.
    if (++search_ == std::uint32_t{1} << kMetSearchBits) {
        std::fill(local_.begin(), local_.end(), std::uint64_t{0});
        search_ = 1;
    }
    // The signature of the segment, with the weight of each bit (the words that set it): two
    // segments have no more words in common than the weights of the bits both have.
    std::uint64_t signature = 0;
    bool weighted = false;
    std::fill(std::begin(out.weights), std::end(out.weights), std::uint8_t{0});
    for (std::uint64_t word : words) {
        const std::uint64_t bit = SignatureBit(word);
        weighted |= (signature & bit) != 0;
        signature |= bit;
        std::uint8_t& weight = out.weights[std::countr_zero(bit)];
        weight = static_cast<std::uint8_t>(std::min(255, weight + 1));
    }
    // The lists walked: those of the rarest 2d + 1 pairs, for a d of a quarter of the words
    // (see the header), and every short one. Those that have taken no segment are the rarest, and
    // no earlier segment shares them: they count among those walked, and are not read; the
    // short ones come next, and cost little to read. Each list is one number: how many
    // segments it has taken, then its place in the gathered slots, so that the rarest come first
    // without reading a list.
    order_.clear();
    whole_.clear();
    for (std::size_t t = 0; t < pairSlots.size(); ++t) {
        const std::uint32_t listed = Listed(*pairSlots[t]);
        if (listed == 0)
            continue;
        (listed <= kShortPostings ? order_ : whole_).push_back(std::uint64_t{listed} << 32 | t);
    }
    const std::size_t rarer = pairSlots.size() - whole_.size();
    const std::size_t pairsWalked = 2 * (n / 4) + 1;
    KeepLeast(whole_, pairsWalked > rarer ? pairsWalked - rarer : 0);
    order_.insert(order_.end(), whole_.begin(), whole_.end());
    const std::size_t walked = order_.size();
    // The segments met are counted in a small table of this search alone, found by their
    // names, rather than in a place per stored segment: the table stays in the processor's
    // cache, where a place per segment of a large run would not. Its slots carry the number of
    // the search that used them last, so it is never cleared.
    std::size_t room = 256;
    while (room < walked * kPostings * 4)
        room *= 2;
    if (local_.size() < room)
        local_.resize(room, 0);
    const std::size_t mask = room - 1;
    // Only a segment of a length that allows 50% can be a candidate: that needs a distance of
    // at most half the longer segment, and the distance is at least the difference of the
    // lengths. A segment's length is the same in every list, so the others are left out of
    // each list before the table is looked at, without a branch on each (nearly one in three
    // is left out, and which ones cannot be foreseen).
    // Nearly every segment is met once only: a segment met for the first time is given the
    // next place in ranks_, which holds its rank as the ranking below reads it (one shared pair
    // at first), and its slot in the table keeps that place, where each further meeting adds a
    // shared pair; a segment met a second time is noted in repeated_. Each list is read from
    // its oldest segment on, so that the ranks of the segments first met in one list, which end
    // where ends_ notes, stand from the lowest up but for those met again: the places of a
    // list are found by counting the trailing zeros of its mask, which takes fewer steps than
    // counting the leading ones.
    // The tables are read through plain pointers and the search's number from a local, which
    // the writes to the slots cannot change.
    static_assert(kMaxFuzzyWords < 512, "the ranks keep the lengths in 9 bits");
    constexpr std::uint64_t kOneShared = std::uint64_t{1} << 41;
    if (ranks_.size() < walked * kPostings)
        ranks_.resize(walked * kPostings);
    if (ends_.size() < walked)
        ends_.resize(walked);
    repeated_.clear();
    std::uint64_t* const ranks = ranks_.data();
    std::uint64_t* const local = local_.data();
    constexpr std::uint64_t kNameAndSearch = (std::uint64_t{1} << (32 + kMetSearchBits)) - 1;
    constexpr std::uint64_t kSearch = kNameAndSearch & ~std::uint64_t{0xFFFFFFFF};
    const std::uint64_t search = std::uint64_t{search_} << 32;
    std::size_t metCount = 0;
    const auto lowest = static_cast<std::uint32_t>((n + 1) / 2);    // a length m allows 50% when
    const auto range = static_cast<std::uint32_t>(n * 2) - lowest;  // m - lowest <= range
    for (std::size_t w = 0; w < walked; ++w) {
        const FlatTable::Slot& pair = *pairSlots[static_cast<std::uint32_t>(order_[w])];
        const auto listed = static_cast<std::uint32_t>(order_[w] >> 32);
        // The places of the list whose segments' lengths are allowed, as bits, from the
        // oldest segment up; a place never written has the length 0, which is not. The one
        // segment of a pair used once stands in its slot; a short list holds its segments from
        // its first place on, a whole one in a ring, which is turned so that the oldest segment
        // stands in the lowest bit and each bit above holds the one after it.
        std::uint32_t single[1];
        std::uint16_t singleLength[1];
        const std::uint32_t* starts = single;
        const std::uint16_t* lengths = singleLength;
        std::uint32_t allowed = 0;
        std::uint32_t next = 0;
        std::uint32_t places = 0;
        if (listed == 1) {
            single[0] = pair.value;
            singleLength[0] = static_cast<std::uint16_t>(pair.extra >> kListedBits);
            allowed = std::uint32_t{singleLength[0] - lowest <= range};
        } else if (pair.value & kWholeList) {
            const Postings& p = postings_[pair.value & ~kWholeList];
            starts = p.starts;
            lengths = p.lengths;
            allowed = AllowedLengths(p.lengths, lowest, range);
            next = listed % kPostings;
            allowed = ((allowed << (kPostings - next)) | (allowed >> next)) & 0xFFFF;
            places = kPostings - 1;
        } else {
            const ShortPostings& p = shortPostings_[pair.value];
            starts = p.starts;
            lengths = p.lengths;
            for (std::size_t k = 0; k < kShortPostings; ++k)
                allowed |= std::uint32_t{p.lengths[k] - lowest <= range} << k;
            places = kShortPostings - 1;
        }
        while (allowed != 0) {
            const int bit = std::countr_zero(allowed);
            allowed &= allowed - 1;
            const std::size_t k = (static_cast<std::size_t>(bit) + next) & places;
            const std::uint32_t start = starts[k];
            const std::uint64_t wanted = search | start;
            std::size_t slot = (start * std::size_t{2654435761u}) & mask;
            std::uint64_t met = local[slot];
            while ((met & kNameAndSearch) != wanted && (met & kSearch) == search) {
                slot = (slot + 1) & mask;
                met = local[slot];
            }
            if ((met & kNameAndSearch) != wanted) {
                local[slot] = wanted | std::uint64_t{metCount} << (32 + kMetSearchBits);
                ranks[metCount++] = kOneShared | std::uint64_t{start} << 9 | lengths[k];
            } else {
                const auto at = static_cast<std::uint32_t>(met >> (32 + kMetSearchBits));
                if (ranks[at] < 2 * kOneShared)
                    repeated_.push_back(at);
                ranks[at] += kOneShared;
            }
        }
        ends_[w] = static_cast<std::uint32_t>(metCount);
    }
    // The candidates: the kCandidates of those that share the most of the walked pairs, the
    // latest first among equals. Each is ranked by one number: its shared pairs, its name, its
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
    for (std::uint32_t at : repeated_) {
        if (ranks[at] > best[kCandidates - 1])
            rankIn(ranks[at]);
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
        __builtin_prefetch(words_.data() + static_cast<std::uint32_t>(best[k] >> 9) - 1);
    }
    out.signature = signature;
    out.weighted = weighted;
    Store(words, signature, pairSlots);
    out.words.assign(words.begin(), words.end());
}

int SimilarityIndex::Measure(const Searched& searched) {
    const std::span<const std::uint64_t> own = searched.words;
    const std::size_t n = own.size();
    const auto candidate = [&](std::size_t k) {
        return std::span<const std::uint64_t>(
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
        const std::span<const std::uint64_t> other = candidate(k);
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
            masks.Make(own);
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

void SimilarityIndex::Store(std::span<const std::uint64_t> words, std::uint64_t signature,
                            const std::vector<FlatTable::Slot*>& pairSlots) {
    // A segment is named by where its words start, in 32 bits: past that the index takes no
    // more segments (some four thousand million words, far beyond what a run can hold).
    if (words_.size() + 1 + words.size() > std::numeric_limits<std::uint32_t>::max())
        return;
    const std::size_t at = words_.Add(1 + words.size());
    words_[at] = signature;
    const auto start = static_cast<std::uint32_t>(at + 1);
    std::copy(words.begin(), words.end(), words_.data() + start);
    const auto length = static_cast<std::uint16_t>(words.size());
    for (FlatTable::Slot* slot : pairSlots) {
        const std::uint32_t listed = Listed(*slot);
        const std::uint32_t counted = std::min(listed + 1, kMostListed);
        if (listed == 0) {
            // The first segment of a pair stands in its slot.
            slot->value = start;
            slot->extra = counted | std::uint32_t{length} << kListedBits;
            continue;
        }
        if (listed == 1) {
            // The second one moves both into a short list.
            const auto list = static_cast<std::uint32_t>(shortPostings_.Add(1));
            ShortPostings& p = shortPostings_[list];
            p.starts[0] = slot->value;
            p.lengths[0] = static_cast<std::uint16_t>(slot->extra >> kListedBits);
            p.starts[1] = start;
            p.lengths[1] = length;
            slot->value = list;
            slot->extra = counted;
            continue;
        }
        slot->extra = counted;
        if (listed < kShortPostings) {
            ShortPostings& p = shortPostings_[slot->value];
            p.starts[listed] = start;
            p.lengths[listed] = length;
            continue;
        }
        if (listed == kShortPostings) {
            // The short list is full: it moves into a whole one, in the same places, which
            // are those of a ring that has taken as many segments.
            const ShortPostings& from = shortPostings_[slot->value];
            const auto whole = static_cast<std::uint32_t>(postings_.Add(1));
            Postings& to = postings_[whole];
            std::copy(std::begin(from.starts), std::end(from.starts), to.starts);
            std::copy(std::begin(from.lengths), std::end(from.lengths), to.lengths);
            slot->value = whole | kWholeList;
        }
        // A list that has taken kMostListed segments is counted no further, and written in
        // the same place from then on: only its last segments change.
        Postings& p = postings_[slot->value & ~kWholeList];
        p.starts[listed % kPostings] = start;
        p.lengths[listed % kPostings] = length;
    }
    ++stored_;
}

}  // namespace quillet

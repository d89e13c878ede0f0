#include "analysis/similarity_index.h"

#include <algorithm>

#include "text/utf8.h"

namespace quillet {

std::size_t WordEditDistance(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    std::vector<std::size_t> row;
    return WordEditDistance(a, b, row);
}

std::size_t WordEditDistance(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                             std::vector<std::size_t>& row) {
    if (a.size() < b.size())
        std::swap(a, b);
    // One row of the distance table, over the shorter segment.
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

void WordHashes(std::string_view key, const DelimiterSet& delimiters,
                std::vector<std::uint64_t>& out) {
    constexpr std::uint64_t kOffset = 1469598103934665603ull;
    constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t hash = kOffset;
    bool inWord = false;
    for (std::size_t i = 0; i < key.size();) {
        const std::size_t start = i;
        const auto c = static_cast<unsigned char>(key[i]);
        bool delimiter;
        if (c < 0x80) {
            delimiter = delimiters.IsAsciiDelimiter(c);
            ++i;
        } else {
            delimiter = delimiters.IsDelimiter(utf8::Next(key, i));
        }
        if (delimiter) {
            if (inWord)
                out.push_back(hash);
            inWord = false;
            hash = kOffset;
            continue;
        }
        inWord = true;
        for (std::size_t k = start; k < i; ++k)
            hash = (hash ^ static_cast<unsigned char>(key[k])) * kPrime;
    }
    if (inWord)
        out.push_back(hash);
}

std::size_t SimilarityIndex::Distinct(std::span<const std::uint64_t> words) {
    distinct_.assign(words.begin(), words.end());
    std::sort(distinct_.begin(), distinct_.end());
    std::size_t most = 0;
    for (std::size_t i = 0; i < distinct_.size();) {
        std::size_t j = i + 1;
        while (j < distinct_.size() && distinct_[j] == distinct_[i])
            ++j;
        most = std::max(most, j - i);
        i = j;
    }
    distinct_.erase(std::unique(distinct_.begin(), distinct_.end()), distinct_.end());
    return most;
}

namespace {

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

}  // namespace

int SimilarityIndex::FindAndAdd(std::span<const std::uint64_t> words) {
    const std::size_t n = words.size();
    if (n < kMinFuzzyWords || n > kMaxFuzzyWords)
        return -1;
    const std::size_t most = Distinct(words);
    // The table's slots tell their search by its number; when the numbers wrap, the table is
    // cleared so that no old slot seems to be of the new search.
    if (++search_ == 0) {
        std::fill(local_.begin(), local_.end(), Met{});
        search_ = 1;
    }
    // The lists of the words, made for the words met for the first time (the segment is listed
    // under all of its words at the end), walked rarest first, and only as many of them as a
    // segment of 50% must meet: such a segment shares at least half of the words, so at least
    // k = that half / the most times a word stands in the segment distinct ones of them, and
    // thus one of any (distinct words - k + 1). The common words, whose lists are full, are
    // mostly left out.
    lists_.clear();
    for (std::uint64_t word : distinct_) {
        bool added = false;
        lists_.push_back(postingsOf_.FindOrAdd(word, added, [&] {
            postings_.emplace_back();
            return static_cast<std::uint32_t>(postings_.size() - 1);
        }));
    }
    std::vector<std::uint32_t>& walked = walked_;
    walked = lists_;
    std::sort(walked.begin(), walked.end(), [&](std::uint32_t a, std::uint32_t b) {
        return postings_[a].added != postings_[b].added ? postings_[a].added < postings_[b].added
                                                        : a < b;
    });
    const std::size_t half = (n + 1) / 2;
    const std::size_t sharedAtLeast = (half + most - 1) / most;
    walked.resize(
        std::min(walked.size(), distinct_.size() - std::min(sharedAtLeast, distinct_.size()) + 1));
    // The candidates that share the most of the walked words, the latest first among equals,
    // gathered as the lists are walked: a segment's count only grows, so it moves up among the
    // kept each time it grows.
    // The segments met are counted in a small table of this search alone, found by their
    // numbers, rather than in a place per stored segment: the table stays in the processor's
    // cache, where a place per segment of a large run would not. Its slots carry the number of
    // the search that used them last, so it is never cleared.
    std::size_t room = 256;
    while (room < walked.size() * kPostings * 2)
        room *= 2;
    if (local_.size() < room)
        local_.resize(room, Met{});
    const std::size_t mask = room - 1;
    constexpr std::uint32_t kOut = 0xFF;
    std::size_t kept = 0;
    std::uint32_t best[kCandidates];  // slots of the table
    auto before = [&](std::uint32_t a, std::uint32_t b) {
        return local_[a].shared != local_[b].shared ? local_[a].shared > local_[b].shared
                                                    : local_[a].id > local_[b].id;
    };
    for (std::uint32_t list : walked) {
        const Postings& p = postings_[list];
        for (std::size_t k = 0; k < p.Size(); ++k) {
            // A similarity of 50% needs a distance of at most half the longer segment, and the
            // distance is at least the difference of the lengths. The lengths stand in the list
            // itself, so a segment of no use is passed over at once.
            const std::size_t m = p.lengths[k];
            if (m * 2 < n || m > n * 2)
                continue;
            const std::uint32_t id = p.ids[k];
            std::size_t slot = (id * std::size_t{2654435761u}) & mask;
            while (local_[slot].search == search_ && local_[slot].id != id)
                slot = (slot + 1) & mask;
            Met& met = local_[slot];
            if (met.search != search_)
                met = Met{search_, id, 0, kOut};
            ++met.shared;
            const auto self = static_cast<std::uint32_t>(slot);
            std::size_t at = met.kept;
            if (met.kept == kOut) {
                if (kept < kCandidates) {
                    at = kept++;
                } else if (before(self, best[kept - 1])) {
                    at = kept - 1;
                    local_[best[at]].kept = kOut;
                } else {
                    continue;
                }
                best[at] = self;
            }
            for (; at > 0 && before(best[at], best[at - 1]); --at) {
                std::swap(best[at], best[at - 1]);
                local_[best[at]].kept = static_cast<std::uint32_t>(at);
            }
            local_[best[at]].kept = static_cast<std::uint32_t>(at);
        }
    }
    int found = -1;
    for (std::size_t k = 0; k < kept; ++k) {
        const std::span<const std::uint64_t> other = WordsOf(local_[best[k]].id);
        const std::size_t longer = std::max(n, other.size());
        // Only a similarity above the best so far, and of 50% at least, is of use: a distance
        // d gives (longer - d) * 100 / longer percent, rounded down.
        const std::size_t wanted = static_cast<std::size_t>(std::max(50, found + 1));
        const std::size_t least = (wanted * longer + 99) / 100;
        const std::size_t limit = longer - least;
        const std::size_t distance = BoundedDistance(words, other, limit, row_);
        if (distance <= limit)
            found = static_cast<int>((longer - distance) * 100 / longer);
        if (found == 100)
            break;
    }
    Store(words);
    return found;
}

void SimilarityIndex::Store(std::span<const std::uint64_t> words) {
    const auto id = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back({words_.size(), static_cast<std::uint32_t>(words.size())});
    words_.insert(words_.end(), words.begin(), words.end());
    for (std::uint32_t list : lists_) {
        Postings& p = postings_[list];
        p.ids[p.added % kPostings] = id;
        p.lengths[p.added % kPostings] = static_cast<std::uint16_t>(words.size());
        ++p.added;
    }
}

}  // namespace quillet

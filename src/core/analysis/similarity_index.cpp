#include "analysis/similarity_index.h"

#include <algorithm>

#include "text/utf8.h"

namespace quillet {

std::size_t WordEditDistance(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    if (a.size() < b.size())
        std::swap(a, b);
    // One row of the distance table, over the shorter segment.
    std::vector<std::size_t> row(b.size() + 1);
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
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer == 0)
        return 100;
    const std::size_t distance = WordEditDistance(a, b);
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

void SimilarityIndex::Distinct(std::span<const std::uint64_t> words) {
    distinct_.assign(words.begin(), words.end());
    std::sort(distinct_.begin(), distinct_.end());
    distinct_.erase(std::unique(distinct_.begin(), distinct_.end()), distinct_.end());
}

int SimilarityIndex::BestPercent(std::span<const std::uint64_t> words) {
    const std::size_t n = words.size();
    if (n < kMinFuzzyWords || n > kMaxFuzzyWords || entries_.empty())
        return -1;
    Distinct(words);
    ++search_;
    if (metBy_.size() < entries_.size()) {
        metBy_.resize(entries_.size(), 0);
        shared_.resize(entries_.size(), 0);
    }
    met_.clear();
    for (std::uint64_t word : distinct_) {
        const auto found = postings_.find(word);
        if (found == postings_.end())
            continue;
        for (std::uint32_t id : found->second.ids) {
            if (metBy_[id] != search_) {
                metBy_[id] = search_;
                shared_[id] = 0;
                // A similarity of 50% needs a distance of at most half the longer segment, and
                // the distance is at least the difference of the lengths.
                const std::size_t m = entries_[id].count;
                if (m * 2 < n || m > n * 2)
                    continue;
                met_.push_back(id);
            }
            ++shared_[id];
        }
    }
    // The candidates that share the most words, the latest first among equals.
    const std::size_t keep = std::min(kCandidates, met_.size());
    std::partial_sort(met_.begin(), met_.begin() + static_cast<std::ptrdiff_t>(keep), met_.end(),
                      [&](std::uint32_t a, std::uint32_t b) {
                          return shared_[a] != shared_[b] ? shared_[a] > shared_[b] : a > b;
                      });
    int best = -1;
    for (std::size_t k = 0; k < keep; ++k) {
        best = std::max(best, SimilarityPercent(words, WordsOf(met_[k])));
        if (best == 100)
            break;
    }
    return best;
}

void SimilarityIndex::Add(std::span<const std::uint64_t> words) {
    if (words.size() < kMinFuzzyWords || words.size() > kMaxFuzzyWords)
        return;
    const auto id = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back({words_.size(), static_cast<std::uint32_t>(words.size())});
    words_.insert(words_.end(), words.begin(), words.end());
    Distinct(words);
    for (std::uint64_t word : distinct_) {
        Postings& p = postings_[word];
        if (p.ids.size() < kPostings) {
            p.ids.push_back(id);
        } else {
            p.ids[p.next] = id;
            p.next = static_cast<std::uint32_t>((p.next + 1) % kPostings);
        }
    }
}

}  // namespace quillet

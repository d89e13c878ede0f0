#pragma once

// The set of the segment keys a run has seen, held as 128-bit fingerprints of the keys alone.
//
// A run looks up every segment, and the set is far larger than the processor's cache. Were the
// key texts kept and compared, a look-up would wait for memory twice (the slot, then the text)
// and the texts would take more room than the slots. A fingerprint is made from the key where
// the key is made, so the set reads one bucket of four 16-byte slots, one line of the cache, per
// look-up, which the caller can ask the processor for ahead (Prefetch).
//
// Two different keys are taken for one only when their fingerprints agree in all 128 bits. The
// fingerprint is made of two lanes of 64 bits, each a hash of the whole key in the manner of
// wyhash (each 16 bytes of the key folded into the lane by a 64 x 64 -> 128-bit product of the
// bytes and the lane, the key's length mixed in at the end), each lane with its own constants,
// so that two keys that agree in one lane by chance (odds of about 2^-64) agree in the other only
// with odds of about 2^-64 more. Over a run of n distinct keys the chance that any two of them
// share a fingerprint is then about n^2 / 2^129: below 10^-20 for a hundred million distinct
// segments, far below the chance of a fault in the machine's memory during the run. The odds hold
// for texts that were not made to collide: a run counts the documents it is given, and a
// document made to make one of its sentences pass for another's repetition could at worst move
// its own words between the bands.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "analysis/short_read.h"
#include "analysis/zeroed_array.h"

namespace quillet {

struct KeyFingerprint {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const KeyFingerprint&) const = default;
};

namespace fingerprint_detail {

// The 128-bit integer of GCC and Clang, which the processor multiplies in one instruction.
__extension__ typedef unsigned __int128 Wide;

// The low and high halves of a * b, folded into one by exclusive or.
inline std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t Read64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The constants of a lane: odd numbers with about as many bits set as clear, of no pattern.
struct Lane {
    std::uint64_t start, first, second, end;
};
inline constexpr Lane kLaneA = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull, 0x8ebc6af09c88c6e3ull,
                                0x589965cc75374cc3ull};
inline constexpr Lane kLaneB = {0x1d8e4e27c47d124full, 0x9e3779b97f4a7c15ull, 0xbf58476d1ce4e5b9ull,
                                0x94d049bb133111ebull};

}  // namespace fingerprint_detail

// The fingerprint of a key (any bytes).
inline KeyFingerprint FingerprintOf(std::string_view key) {
    using namespace fingerprint_detail;
    const std::size_t n = key.size();
    std::uint64_t a = kLaneA.start ^ n;
    std::uint64_t b = kLaneB.start ^ n;
    const char* p = key.data();
    std::size_t left = n;
    // Both lanes take the same 16 bytes in turn; their products do not wait for each other.
    while (left > 16) {
        const std::uint64_t x0 = Read64(p);
        const std::uint64_t x1 = Read64(p + 8);
        a = Fold(x0 ^ kLaneA.first, x1 ^ a);
        b = Fold(x1 ^ kLaneB.first, x0 ^ b);
        p += 16;
        left -= 16;
    }
    // The last 1 to 16 bytes (none for the empty key), padded with zeros; the length, mixed in
    // at the start and the end, tells the padding from zeros of the key. They are read straight
    // from the key (ReadShort), since a copy to pad them would keep the loads waiting for it.
    std::uint64_t x0;
    std::uint64_t x1;
    if (left == 16) {
        x0 = Read64(p);
        x1 = Read64(p + 8);
    } else {
        const ShortBytes last = ReadShort(p, left);
        x0 = last.low;
        x1 = last.high;
    }
    a = Fold(x0 ^ kLaneA.first, x1 ^ a);
    b = Fold(x1 ^ kLaneB.first, x0 ^ b);
    return {Fold(a ^ kLaneA.second, n ^ kLaneA.end), Fold(b ^ kLaneB.second, n ^ kLaneB.end)};
}

// The slots are kept in buckets of four, each one line of the processor's cache (the array
// starts on a page), and a fingerprint is looked for in its home bucket, then in the buckets
// after it in turn, up to the first free slot. A look-up then reads one line, seldom more, even
// with the set three quarters full. The probes do not wrap around from the last bucket to the
// first: a fingerprint for which every bucket from its home to the last is full is kept in a
// short list beside them. So each slot's fingerprint has its home at or before it, and the set
// can double in place (Grow), in memory that keeps the old slots and adds as many new ones, so
// that a run waits for fewer new pages.
class KeySet {
  public:
    // Adds the key of fingerprint f; true when it was not in the set before.
    bool Insert(KeyFingerprint f) {
        if (IsFree(f)) {
            const bool added = !hasFree_;
            hasFree_ = true;
            size_ += added;
            return added;
        }
        if ((size_ + 1) * 4 > slots_.size() * 3)
            Grow();
        const std::size_t last = slots_.size() / kBucket - 1;
        for (std::size_t b = Home(f, last); b <= last; ++b) {
            KeyFingerprint* const bucket = &slots_[b * kBucket];
            for (std::size_t k = 0; k < kBucket; ++k) {
                if (bucket[k] == f)
                    return false;
                if (IsFree(bucket[k])) {
                    bucket[k] = f;
                    ++size_;
                    return true;
                }
            }
        }
        for (const KeyFingerprint& s : spilled_) {
            if (s == f)
                return false;
        }
        spilled_.push_back(f);
        ++size_;
        return true;
    }
    // Whether the key of fingerprint f is in the set.
    bool Contains(KeyFingerprint f) const {
        if (IsFree(f))
            return hasFree_;
        if (slots_.empty())
            return false;
        const std::size_t last = slots_.size() / kBucket - 1;
        for (std::size_t b = Home(f, last); b <= last; ++b) {
            const KeyFingerprint* const bucket = &slots_[b * kBucket];
            for (std::size_t k = 0; k < kBucket; ++k) {
                if (bucket[k] == f)
                    return true;
                if (IsFree(bucket[k]))
                    return false;
            }
        }
        return std::find(spilled_.begin(), spilled_.end(), f) != spilled_.end();
    }
    std::size_t Size() const { return size_; }

    // A hint, which changes nothing in the set: asks for the bucket where f is looked for first.
    // Always put inline, since a compiler may take a call of it for a call without effect and
    // drop it.
    [[gnu::always_inline]] void Prefetch(KeyFingerprint f) const {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[Home(f, slots_.size() / kBucket - 1) * kBucket]);
    }

  private:
    static constexpr std::size_t kBucket = 4;  // 64 bytes
    // The fingerprint of nought marks a free slot; a key of that fingerprint is kept aside.
    static bool IsFree(KeyFingerprint f) { return (f.low | f.high) == 0; }
    // The home bucket, of those up to last (a power of two less one); the fingerprint's bits are
    // mixed already.
    static std::size_t Home(KeyFingerprint f, std::size_t last) {
        return static_cast<std::size_t>(f.low) & last;
    }
    // Puts f, which is not in the set, in the first free slot from its home bucket on, or in the
    // list when there is none.
    void Place(KeyFingerprint f, std::size_t last) {
        for (std::size_t b = Home(f, last); b <= last; ++b) {
            KeyFingerprint* const bucket = &slots_[b * kBucket];
            for (std::size_t k = 0; k < kBucket; ++k) {
                if (IsFree(bucket[k])) {
                    bucket[k] = f;
                    return;
                }
            }
        }
        spilled_.push_back(f);
    }
    // Doubles the slots in place. A fingerprint's home in the doubled set is its old home, or
    // that home in the new half. The old slots are taken in order, each emptied and its
    // fingerprint placed anew: one whose home stays is placed at the latest in the slot it left,
    // after slots that were all placed anew already, and one whose home moves is placed in the
    // new half, where only such fingerprints stand. Neither is emptied again, so every
    // fingerprint is found from its home without a free slot between, as a look-up needs. The
    // list's fingerprints are placed last.
    void Grow() {
        if (slots_.empty()) {
            slots_ = ZeroedArray<KeyFingerprint>(1024);
            return;
        }
        const std::size_t old = slots_.size();
        std::vector<KeyFingerprint> spilled = std::move(spilled_);
        spilled_.clear();
        slots_.Extend(old * 2);
        const std::size_t last = slots_.size() / kBucket - 1;
        for (std::size_t i = 0; i < old; ++i) {
            const KeyFingerprint f = slots_[i];
            if (IsFree(f))
                continue;
            slots_[i] = KeyFingerprint{};
            Place(f, last);
        }
        for (const KeyFingerprint& f : spilled)
            Place(f, last);
    }

    ZeroedArray<KeyFingerprint> slots_;
    // The fingerprints for which every bucket from their home to the last was full.
    std::vector<KeyFingerprint> spilled_;
    std::size_t size_ = 0;
    bool hasFree_ = false;  // whether the key of the fingerprint nought is in the set
};

}  // namespace quillet

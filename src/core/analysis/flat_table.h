#pragma once

// A hash table from 64-bit hashes to two 32-bit values, with open addressing and linear probing
// in one array: a run looks up every segment and every word of it, and the nodes of a standard
// map, one allocation each, cost a cache miss per look-up and most of the run's time to free.
// With `bench_analysis time /usr/share/doc/python3.11/html` the exact repetitions took 0.81 s
// (median) with a standard set of strings and 0.61 s with this table, the plain count 0.25 s.
// A slot keeps both values beside its key, so that a look-up reads one line of memory.

#include <cstdint>

#include "analysis/zeroed_array.h"

namespace quillet {

class FlatTable {
  public:
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t value = 0;
        std::uint32_t extra = 0;  // the caller's own, 0 in a new slot
    };

    // The slot of hash, made with the value given by make (called once) when there is none.
    // The reference stays valid until the next insertion beyond those made room for (Reserve).
    // Every hash is a key of its own.
    template <typename Make>
    Slot& FindOrAdd(std::uint64_t hash, bool& added, Make make) {
        if (hash == 0) {
            // A key of 0 marks a free slot, so the hash 0 has its slot aside.
            added = !hasZero_;
            if (added) {
                zero_.value = make();
                hasZero_ = true;
                ++size_;
            }
            return zero_;
        }
        Reserve(1);
        const std::uint64_t key = hash;
        std::size_t i = static_cast<std::size_t>(Mix(key)) & (slots_.size() - 1);
        for (;; i = (i + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[i];
            if (s.key == key) {
                added = false;
                return s;
            }
            if (s.key == 0) {
                s.key = key;
                s.value = make();
                ++size_;
                added = true;
                return s;
            }
        }
    }
    // The slot of hash, or nullptr.
    const Slot* Find(std::uint64_t hash) const {
        if (hash == 0)
            return hasZero_ ? &zero_ : nullptr;
        if (slots_.empty())
            return nullptr;
        const std::uint64_t key = hash;
        std::size_t i = static_cast<std::size_t>(Mix(key)) & (slots_.size() - 1);
        for (;; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[i];
            if (s.key == key)
                return &s;
            if (s.key == 0)
                return nullptr;
        }
    }
    // Makes room for count more hashes, so that adding them moves no slot.
    void Reserve(std::size_t count) {
        while ((size_ + count) * 2 > slots_.size())
            Grow();
    }
    std::size_t Size() const { return size_; }
    // The slots of the table: when it changes, the slots have moved.
    std::size_t Capacity() const { return slots_.size(); }
    // Asks the processor to fetch the slot where hash would be looked for first, so that the
    // look-ups of a batch of hashes wait for memory together rather than one after another.
    // Only a hint: the table is the same with or without it. It is always put inline: a call
    // of it is seen by the compiler as a call without effect, and dropped.
    [[gnu::always_inline]] void Prefetch(std::uint64_t hash) const {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[static_cast<std::size_t>(Mix(hash)) & (slots_.size() - 1)]);
    }

  private:
    // The hashes come from std::hash or FNV-1a, whose low bits alone are weak.
    static std::uint64_t Mix(std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        return x;
    }
    void Grow() {
        ZeroedArray<Slot> old = std::move(slots_);
        slots_ = ZeroedArray<Slot>(old.empty() ? 1024 : old.size() * 2);
        for (const Slot& s : old) {
            if (s.key == 0)
                continue;
            std::size_t i = static_cast<std::size_t>(Mix(s.key)) & (slots_.size() - 1);
            while (slots_[i].key != 0)
                i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }

    ZeroedArray<Slot> slots_;  // zeroed, in large pages where it is large
    Slot zero_;                // the slot of the hash 0
    bool hasZero_ = false;
    std::size_t size_ = 0;
};

}  // namespace quillet

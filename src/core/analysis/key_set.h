#pragma once

// The set of the segment keys a run has seen: their texts one after another in one string, each
// after its length, and a hash table with open addressing and linear probing whose slots hold a
// key's hash and where its text stands. A look-up thus reads one slot and, when the hashes agree,
// one place of the text, which the caller can ask the processor for ahead (Prefetch, then
// PrefetchText once the slot has come): a run looks up every segment, and the table and the
// texts are far larger than the processor's cache.
//
// Two keys are the same only when their texts are: keys whose hashes agree are compared byte for
// byte, and a key that differs goes on to the next slot.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class KeySet {
  public:
    // Adds key, whose hash is given; true when it was not in the set before.
    bool Insert(std::string_view key, std::uint64_t hash) {
        if ((size_ + 1) * 2 > slots_.size())
            Grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Home(hash, mask);; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.place == 0) {
                s.hash = hash;
                s.place = text_.size() + 1;
                const std::uint64_t length = key.size();
                text_.append(reinterpret_cast<const char*>(&length), sizeof length);
                text_.append(key);
                ++size_;
                return true;
            }
            if (s.hash == hash && TextAt(s.place) == key)
                return false;
        }
    }
    // Whether key, of the given hash, is in the set.
    bool Contains(std::string_view key, std::uint64_t hash) const {
        if (slots_.empty())
            return false;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Home(hash, mask);; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.place == 0)
                return false;
            if (s.hash == hash && TextAt(s.place) == key)
                return true;
        }
    }
    std::size_t Size() const { return size_; }

    // Hints, which change nothing in the set: asks for the slot where hash is looked for first,
    // and (once that slot has come) for the text of the key it holds when its hash is hash.
    void Prefetch(std::uint64_t hash) const {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[Home(hash, slots_.size() - 1)]);
    }
    void PrefetchText(std::uint64_t hash) const {
        if (slots_.empty())
            return;
        const Slot& s = slots_[Home(hash, slots_.size() - 1)];
        if (s.place != 0 && s.hash == hash)
            __builtin_prefetch(text_.data() + s.place - 1);
    }

  private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t place = 0;  // where the key's length stands in text_, plus 1; 0 when free
    };
    // The hashes of the keys may be weak in their low bits: they are mixed before they are cut.
    static std::size_t Home(std::uint64_t hash, std::size_t mask) {
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdull;
        hash ^= hash >> 33;
        return static_cast<std::size_t>(hash) & mask;
    }
    std::string_view TextAt(std::uint64_t place) const {
        std::uint64_t length = 0;
        std::memcpy(&length, text_.data() + place - 1, sizeof length);
        return {text_.data() + place - 1 + sizeof length, static_cast<std::size_t>(length)};
    }
    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.place == 0)
                continue;
            std::size_t i = Home(s.hash, mask);
            while (slots_[i].place != 0)
                i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::string text_;
    std::size_t size_ = 0;
};

}  // namespace quillet

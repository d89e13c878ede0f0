#pragma once

// An array of a fixed number of values that starts all zero bytes, for the large tables of the
// analysis. Its memory comes straight from the system, which hands it out zeroed, so it is not
// written once more to clear it; and an array of 2 MB and more asks for pages of 2 MB where the
// system has them, since a run looks the tables up at random places and, with pages of 4 kB,
// nearly every look-up would first wait for the address of its page.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

namespace quillet {

template <typename T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the values are made by zeroing their bytes");

  public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t size) : size_(size) {
        if (size == 0)
            return;
        bytes_ = RoundUp(size * sizeof(T), kPage);
        if (bytes_ < kLargePage) {
            Map(bytes_, bytes_);
            return;
        }
        // More than asked for, so that a piece that starts on a large page can be kept and the
        // rest given back.
        bytes_ = RoundUp(bytes_, kLargePage);
        Map(bytes_ + kLargePage, bytes_);
    }
    ~ZeroedArray() { Release(); }
    ZeroedArray(ZeroedArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          bytes_(std::exchange(other.bytes_, 0)) {}
    ZeroedArray& operator=(ZeroedArray&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;

    // Makes the array size values long, no fewer than now, keeping its values, the new ones
    // zero. The memory the array holds is moved to the start of the longer array by the system,
    // not copied, so that only the rest is new memory, which the system must first clear.
    void Extend(std::size_t size) {
        if (size <= size_)
            return;
        ZeroedArray longer(size);
        if (data_ != nullptr) {
            // The system puts this array's pages in place of those at the start of the longer
            // one; where it cannot, the values are copied.
            void* const moved =
                ::mremap(data_, bytes_, bytes_, MREMAP_MAYMOVE | MREMAP_FIXED, longer.data_);
            if (moved == MAP_FAILED) {
                std::memcpy(static_cast<void*>(longer.data_), data_, size_ * sizeof(T));
                Release();
            } else {
                data_ = nullptr;  // the pages are the longer array's now
                Release();
            }
        }
        *this = std::move(longer);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

  private:
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kLargePage = std::size_t{2} << 20;
    static std::size_t RoundUp(std::size_t n, std::size_t unit) {
        return (n + unit - 1) / unit * unit;
    }

    // Maps mapped bytes and keeps kept of them, from the first large page boundary when the
    // two differ.
    void Map(std::size_t mapped, std::size_t kept) {
        void* at =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            throw std::bad_alloc();
        auto* start = static_cast<char*>(at);
        if (mapped != kept) {
            const std::size_t skip =
                (kLargePage - reinterpret_cast<std::uintptr_t>(start) % kLargePage) % kLargePage;
            if (skip > 0)
                ::munmap(start, skip);
            if (mapped - skip > kept)
                ::munmap(start + skip + kept, mapped - skip - kept);
            start += skip;
#if defined(MADV_HUGEPAGE)
            ::madvise(start, kept, MADV_HUGEPAGE);  // only a wish: the array is the same without
#endif
        }
        data_ = reinterpret_cast<T*>(start);
    }
    void Release() {
        if (data_ != nullptr)
            ::munmap(data_, bytes_);
        data_ = nullptr;
        size_ = 0;
        bytes_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t bytes_ = 0;  // mapped
};

// A ZeroedArray that grows at its end, as a vector does, without copying what it holds.
template <typename T>
class GrowingArray {
  public:
    std::size_t size() const { return size_; }
    T* data() { return values_.data(); }
    const T* data() const { return values_.data(); }
    T& operator[](std::size_t i) { return values_[i]; }
    const T& operator[](std::size_t i) const { return values_[i]; }
    // Adds count zero values at the end and gives where they start.
    std::size_t Add(std::size_t count) {
        const std::size_t at = size_;
        if (size_ + count > values_.size()) {
            std::size_t room = values_.size() < 1024 ? 1024 : values_.size() * 2;
            while (room < size_ + count)
                room *= 2;
            values_.Extend(room);
        }
        size_ += count;
        return at;
    }

  private:
    ZeroedArray<T> values_;
    std::size_t size_ = 0;
};

}  // namespace quillet

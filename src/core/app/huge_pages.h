#pragma once

// Big working buffers (the text of a page of many megabytes, its processed lines) are touched
// once from start to end. Backed by 4 KB pages, every 4 KB costs the kernel a fault; asking for
// huge pages turns 512 of those faults into one. The advice is only a hint: where the kernel
// has no huge pages to give, or the system is not Linux, nothing changes.
//
// Measured where it applies, on pages of 8 MB and more: without the advice quillet-count of a
// real 20 MB page (Python documentation pages joined, "taskset -c 3 quillet-count --no-progress
// --format csv big.html", median of 30 interleaved rounds) takes 168 ms against 152 ms, 9%
// more, and "bench_count generate html process 20" 106 ms against 91 ms. A batch of ordinary
// pages never asks for it.

#include <cstddef>

namespace quillet {

// Asks for huge pages for the whole 2 MB pages inside [data, data + bytes), if bytes is large
// enough to hold some; smaller buffers are left alone. Call it before the buffer is written.
void AdviseHugePages(const void* data, std::size_t bytes);

}  // namespace quillet

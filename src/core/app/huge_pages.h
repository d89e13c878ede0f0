#pragma once

// Big working buffers (the text of a page of many megabytes, its processed lines) are touched
// once from start to end. Backed by 4 KB pages, every 4 KB costs the kernel a fault; asking for
// huge pages turns 512 of those faults into one. The advice is only a hint: where the kernel
// has no huge pages to give, or the system is not Linux, nothing changes.

#include <cstddef>

namespace quillet {

// Asks for huge pages for the whole 2 MB pages inside [data, data + bytes), if bytes is large
// enough to hold some; smaller buffers are left alone. Call it before the buffer is written.
void AdviseHugePages(const void* data, std::size_t bytes);

}  // namespace quillet

// Hints to the system about memory the program is about to fill.
#pragma once

#include <cstddef>

namespace quirel {

// Asks for large pages over the whole 2 MB blocks inside [start, start + size):
// for a buffer about to be written through. Only a hint; nothing changes where
// the system declines.
void ask_for_large_pages(void* start, std::size_t size);

}  // namespace quirel

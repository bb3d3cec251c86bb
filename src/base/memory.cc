/*
 * Narrows a buffer to the whole 2 MB blocks inside it and advises the system on those alone.
 */
#include "base/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace quirel {

void ask_for_large_pages(void* start, std::size_t size) {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  // Start rounds up, end rounds down: 6 MB from 3 MB on gives 4 to 8 MB.
  auto from = (reinterpret_cast<std::uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
  auto to = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(kLargePage - 1);
  // A small buffer can put `to` below `from`, where the unsigned length would wrap.
  if (to <= from) return;
#ifdef MADV_HUGEPAGE
  (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

}  // namespace quirel

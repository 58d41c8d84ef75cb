#include "platform/allocator.hpp"

#include <malloc.h>

namespace zolt::platform {

// A daemon answer passes through several big blocks, made and freed on the pool's threads. Each
// thread given a heap of its own keeps that heap's free top below the trim threshold, out of reach
// of malloc_trim, which trims only the main heap's top: some 5 MiB on each of dozens of heaps after
// a burst of big answers. Mapping every big block alone returns it when freed, but every block then
// starts on fresh pages, and touching them first costs more than the exchange itself. So every
// thread shares the one main heap, whose free memory malloc_trim does reach, and blocks up to the
// biggest allowed stay in it, reused while answers come, until the pools trim it once idle.
void set_up_allocator() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace zolt::platform

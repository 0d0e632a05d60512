/*
 * Reads the soft address-space limit to decide malloc's arena cap; trimming the heap ignores that
 * limit.
 */
#include "platform/AddressSpace.h"

#include <malloc.h>
#include <sys/resource.h>

namespace platform {

bool AddressSpaceLimited() {
  struct rlimit limit {};
  // A failed query counts as no limit.
  return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

void GiveBackFreeMemory() noexcept { ::malloc_trim(0); }

void FitAllocatorToTheAddressSpaceLimit() {
  if (AddressSpaceLimited()) ::mallopt(M_ARENA_MAX, 1);
}

}  // namespace platform

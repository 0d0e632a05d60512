#include "platform/MemoryReserve.h"

#include <new>

namespace platform {

// Through operator new, as every allocation of the engine: the room given back is the room the
// next allocations take from.
CMemoryReserve::CMemoryReserve(std::size_t bytes) noexcept : block_(::operator new(bytes, std::nothrow)) {}

CMemoryReserve::~CMemoryReserve() { Release(); }

void CMemoryReserve::Release() noexcept {
  ::operator delete(block_);
  block_ = nullptr;
}

}  // namespace platform

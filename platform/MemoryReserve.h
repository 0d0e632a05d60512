#pragma once

#include <cstddef>

// Room kept aside for putting things right after the system refused memory. Whatever a run was
// doing when an allocation failed still holds what it had; the work that follows the failure (the
// network put back as the run found it, the simulation let go, the message to the user) needs a
// little memory itself. A reserve is taken when the work starts and given back first thing when it
// fails, so that those steps find room where the failure left none. Its pages are never touched:
// it costs address space, not resident memory.
namespace platform {

class CMemoryReserve {
 public:
  // Enough for letting a run's set go and for its message: a few small allocations per element
  // put back, and the texts.
  static constexpr std::size_t kRunBytes = std::size_t{4} << 20;

  // Takes `bytes` now; where the system gives none, holds nothing (the work then fails as it
  // would have, with nothing to give back).
  explicit CMemoryReserve(std::size_t bytes = kRunBytes) noexcept;
  ~CMemoryReserve();
  CMemoryReserve(const CMemoryReserve&) = delete;
  CMemoryReserve& operator=(const CMemoryReserve&) = delete;

  // Gives the room back to the system (once; later calls do nothing).
  void Release() noexcept;
  bool Holds() const { return block_ != nullptr; }

 private:
  void* block_ = nullptr;
};

}  // namespace platform

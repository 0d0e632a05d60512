#pragma once

// The process's address space where a limit holds it (ulimit -v, RLIMIT_AS): what the limit counts
// is every mapping, used or not, so memory given back matters only when it is unmapped.
namespace platform {

// Whether a limit holds the process's address space.
bool AddressSpaceLimited();

// Gives what the allocator holds free back to the system: what a failed run let go is room for the
// window's next steps (telling the failure among them), not only for the run's next allocations.
void GiveBackFreeMemory() noexcept;

// Under an address-space limit the allocator keeps to its main arena: an arena of a thread's own
// reserves 64 MB of address space at once, which the limit counts as taken (a few of them would
// take most of a limit of 200 MB), and which giving memory back never unmaps. Nothing without a
// limit. Call first thing in main(), before any thread starts.
void FitAllocatorToTheAddressSpaceLimit();

}  // namespace platform

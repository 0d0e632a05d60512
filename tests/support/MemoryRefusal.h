#pragma once

#include <cstddef>

// While a MemoryRefusal lives, the system gives the program only `budget` bytes more than the
// least it held since the refusal began, as an address-space limit does: an allocation through the
// global operator new that would pass the budget throws std::bad_alloc (the nothrow forms give
// null), and memory given back makes room again. (Counted from the least held, not from what was
// held at the start: a run that first lets go of what an earlier one held would otherwise have
// that room as well.) Threads that are not exempt only: the test's own thread can
// stand outside the limit (ExemptThisThread), so that what it drives (the window's thread, a
// progress dialog) keeps working while the run it started meets the limit.
//
// The programs that link tests/support/MemoryRefusal.cpp count every allocation of the
// global operator new (the libraries' too) and hand it to the next definition: the C++ library's,
// or in the sanitizer builds the sanitizer runtime's, which still checks each one. Aligned forms
// are neither counted nor refused. One at a time.
namespace test_memory {

class MemoryRefusal {
 public:
  explicit MemoryRefusal(std::size_t budget);
  ~MemoryRefusal();
  MemoryRefusal(const MemoryRefusal&) = delete;
  MemoryRefusal& operator=(const MemoryRefusal&) = delete;

  // The allocations refused so far.
  int Refused() const;
};

// While one lives, this thread's allocations pass any refusal.
class ExemptThisThread {
 public:
  ExemptThisThread();
  ~ExemptThisThread();
  ExemptThisThread(const ExemptThisThread&) = delete;
  ExemptThisThread& operator=(const ExemptThisThread&) = delete;

 private:
  bool was_;
};

// The most bytes held through operator new, beyond the least held since the watch began, at any
// moment while it lives: what a piece of work needs, to set a budget below it.
class PeakWatch {
 public:
  PeakWatch();
  ~PeakWatch();
  PeakWatch(const PeakWatch&) = delete;
  PeakWatch& operator=(const PeakWatch&) = delete;

  std::size_t Peak() const;
};

}  // namespace test_memory

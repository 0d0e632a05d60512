#pragma once

#include <functional>

// While a MemoryRefusal lives, the program meets an address-space limit at a chosen point of the
// work it covers: the allocations of the threads it covers are counted (through the global operator
// new, and through malloc, calloc and realloc where the program's allocator runs over the system's:
// platform/MemoryRoom.h, but for the blocks the C and C++ libraries, the dynamic loader and the
// sanitizer runtimes ask for themselves), the first `given` pass, and the next one finds the limit, set at what the
// program holds at that moment. That allocation and every later one of a covered thread that would
// pass the limit are refused as the system refuses them: malloc and its kin give null, and operator
// new asks the new-handler the program set (which may give back room it kept and have the
// allocation tried again, a try counted as another allocation) and throws std::bad_alloc only where
// there is none (the nothrow forms give null). Memory given back makes room again, as under a real
// limit: what a program lets go after a refusal (room it kept aside, the work it abandons) is what
// its next steps may take. Counted from an allocation, not a size, so that the refusal lands inside
// the work whatever the program held before it began.
//
// The threads it covers: every thread but those exempt (ExemptThisThread: the test's own thread can
// stand outside, so that what it drives, the window's thread and a progress dialog, keeps working
// while the run it started meets the limit) and Qt's own threads (its painting pool, the test
// watchdog), which Qt names: the program's threads keep the process's name. A refusal in Qt's
// threads would end the program in Qt, which is not what the tests look at.
//
// The programs that link tests/support/MemoryRefusal.cpp hand every allocation to the next
// definition: the C library's or the C++ library's, or in the sanitizer builds the sanitizer
// runtime's, which still sees and checks each one. Aligned forms are neither counted nor refused.
// One at a time.
namespace test_memory {

class MemoryRefusal {
 public:
  // Allocations given before the limit; kNever counts without refusing (to learn how many a piece
  // of work makes).
  static constexpr long long kNever = -1;
  // The refusals in a row once the limit is met; kHolds: the limit holds from there on, as an
  // address-space limit does. A number: a moment's shortage, that many allocations of the covered
  // threads refused one after another (whatever their size), and every one after them given.
  static constexpr long long kHolds = -1;
  // The threads counted and refused: the program's own (as above), or the one that made the
  // refusal alone (its allocations are then counted in the order it makes them, whatever the
  // program's other threads do meanwhile).
  enum class Covers { kProgram, kThisThread };
  // Whose allocations: any code's (Qt's libraries' own and the C library's blocks included: the
  // window keeps room for them, platform/MemoryRoom.h), or only those the program asks for itself
  // through operator new, Qt's libraries' own (a widget's private parts, the events Qt posts to
  // itself) and every malloc aside.
  enum class Asks { kAnyCode, kNotQt };

  explicit MemoryRefusal(long long given, Covers covers = Covers::kProgram, long long refusals = kHolds,
                         Asks asks = Asks::kAnyCode);
  ~MemoryRefusal();
  MemoryRefusal(const MemoryRefusal&) = delete;
  MemoryRefusal& operator=(const MemoryRefusal&) = delete;

  // The allocations of the covered threads so far, and those refused.
  long long Counted() const;
  int Refused() const;
};

// The allocations refused while `work` ran under a MemoryRefusal of `given`: the std::bad_alloc of
// the refusal it met, leaving `work`, is caught.
int RefusedWhile(long long given, const std::function<void()>& work);

// While one lives, this thread's allocations are neither counted nor refused.
class ExemptThisThread {
 public:
  ExemptThisThread();
  ~ExemptThisThread();
  ExemptThisThread(const ExemptThisThread&) = delete;
  ExemptThisThread& operator=(const ExemptThisThread&) = delete;

 private:
  bool was_;
};

}  // namespace test_memory

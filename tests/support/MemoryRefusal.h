#pragma once

#include <functional>

// While a MemoryRefusal lives, the program meets an address-space limit at a chosen point of the
// work it covers: the allocations through the global operator new of the threads it covers are
// counted, the first `given` pass, and the next one finds the limit, set at what the program holds
// at that moment. That allocation and every later one of a covered thread that would pass the
// limit throw std::bad_alloc (the nothrow forms give null), and memory given back makes room again,
// as under a real limit: what a program lets go after a refusal (room it kept aside, the work it
// abandons) is what its next steps may take. Counted from an allocation, not a size, so that the
// refusal lands inside the work whatever the program held before it began.
//
// The threads it covers: every thread but those exempt (ExemptThisThread: the test's own thread can
// stand outside, so that what it drives, the window's thread and a progress dialog, keeps working
// while the run it started meets the limit) and Qt's own threads (its painting pool, the test
// watchdog), which Qt names: the program's threads keep the process's name. A refusal in Qt's
// threads would end the program in Qt, which is not what the tests look at.
//
// The programs that link tests/support/MemoryRefusal.cpp count every allocation of the global
// operator new and hand it to the next definition: the C++ library's, or in the sanitizer builds
// the sanitizer runtime's, which still sees and checks each one. Aligned forms are neither counted
// nor refused. One at a time.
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
  // Whose allocations: any code's, or only those the program asks for itself, Qt's libraries' own
  // (a widget's private parts, the events Qt posts to itself) aside. Qt's widget libraries are
  // built without exceptions: one thrown inside them passes without putting anything right (a
  // widget half made stays among its parent's children), and the window can only keep room for
  // them (CCorvaneApplication, the progress dialog), which a refusal of a chosen allocation
  // cannot model.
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

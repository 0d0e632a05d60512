#pragma once

// While a SystemThreadLimit lives, the system gives the process only `allowed` threads beyond
// those it had and refuses every other start with EAGAIN: the first `allowed` starts from then on
// (kStarts), or as many at a time as the user's RLIMIT_NPROC would allow, a thread that has ended
// making room for another (kAlive). The program's own starts (std::thread, platform::StartThread)
// and the libraries' (Qt's, a thread library's workers) alike, in whatever thread they are made:
// the refusal happens in pthread_create itself, which every test program defines over the C
// library's (tests/support/SystemThreadLimit.cpp; it hands the starts it gives to the next
// definition, the sanitizer runtime's where there is one). platform::ThreadStartLimit refuses
// only the program's own starts, through the program's own hook; test_threads::NoNewThreads every
// start at once. One at a time.

namespace test_threads {

// The numbers of threads the tests let the system give before it refuses: none, one, two, and
// fewer than the cores of most machines.
inline constexpr int kGivenBeforeRefusals[] = {0, 1, 2, 5};

class SystemThreadLimit {
 public:
  enum class Count { kStarts, kAlive };

  explicit SystemThreadLimit(int allowed, Count count = Count::kStarts);
  ~SystemThreadLimit();
  SystemThreadLimit(const SystemThreadLimit&) = delete;
  SystemThreadLimit& operator=(const SystemThreadLimit&) = delete;

  // The starts refused so far, and those given.
  int Refused() const;
  int Given() const;
};

}  // namespace test_threads

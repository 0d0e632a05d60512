#pragma once

#include <functional>
#include <thread>

// Every thread of the program's own starts here. Where the system gives no thread (too many
// threads already, no memory for another stack or for the thread's record), std::thread throws
// std::system_error or std::bad_alloc: out of a
// call that started other threads before, that exception would leave them joinable and end the
// program. Here a refused start gives an empty thread instead, and the caller does that part of
// the work itself, on its own thread, or says that the work cannot be done.
namespace platform {

// Starts `body` on a thread of its own; an empty thread (not joinable) when the system gives none.
// The thread takes the reach of the operation at work on the calling thread (WriteDoor.h): its
// writes are judged as the caller's would be.
std::thread StartThread(std::function<void()> body);

// The cores the process may run on (its affinity), one at least.
unsigned UsableCores();

// For tests: while one lives, every start after the first `allowed` is refused as the system
// refuses one (a refusal after other threads started is seen too). One at a time.
class ThreadStartLimit {
 public:
  explicit ThreadStartLimit(int allowed);
  ~ThreadStartLimit();
  ThreadStartLimit(const ThreadStartLimit&) = delete;
  ThreadStartLimit& operator=(const ThreadStartLimit&) = delete;

  // The starts refused so far.
  int Refused() const;
};

}  // namespace platform

#pragma once

#include <chrono>
#include <iosfwd>

// Qt fills large areas, and scales and converts images, on its global thread pool
// (QThreadPool::globalInstance(), which libQt6Gui asks for them) and waits on a semaphore for
// every part it hands there. A part whose thread the system refuses never runs: the wait, and the
// window, last for ever. The pool starts its threads as parts come and lets them go after 30 s
// idle, so a process limit reached while the window is idle froze the next progress dialog.
//
// So the window keeps the pool's threads from its start: before anything paints, the pool is told
// never to let a thread go, and is given its threads one by one, each started only once the system
// has just given the process a thread, and kept busy until all have come, so that each part
// it is handed later finds a thread there or waits in its queue for one; it never starts another.
// A start the system refuses anyway (another program took the last thread between the two) stays
// in the pool as a thread that never runs and counts among its busy ones for good: the pool's
// ceiling counts it too, or the pool would queue parts with its threads asleep.
namespace painting_threads {

struct Kept {
  int threads = 0;           // the pool's threads that run
  bool neverStarted = false;  // one start was refused after the system had given a thread
};

// Keeps the global pool's threads (two, or one where the pool is given one). Waits for each at most
// `wait`. Call once, on the GUI thread, before anything paints.
Kept KeepPoolThreads(std::chrono::milliseconds wait = std::chrono::seconds(5));

// What main() does first: keeps the threads, and where the system gives none tells `err` so
// (the window could paint nothing) and gives the exit code to end with (0: go on).
int KeepPoolThreadsForTheWindow(std::ostream& err, Kept& kept);

// The program's end: a start that never ran stays in the pool, and Qt's end of the application
// waits for every thread of the pool; such an end leaves without that wait, once the window is
// gone (what must be kept has been saved or declined by then).
[[noreturn]] void EndWithoutThePool(int code);

}  // namespace painting_threads

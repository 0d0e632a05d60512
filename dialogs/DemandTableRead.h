#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "dialogs/DemandTable.h"
#include "netfiles/ReadResult.h"

// A demand file read into a table of its own on a worker thread, so that the editor answers while
// a large file is read. The owner takes the table once the read has ended; until then nothing
// else touches it. Destroying the read cancels it and waits for the worker to let go. Where the
// system gives no thread, the file is read by the constructor on the calling thread (the same
// table, the same `ended`, only the window waits for it).
class CDemandTableRead {
 public:
  // Starts reading `path` into an empty table of `kind` whose start times count from `day`.
  // `beforeRead` runs first and `ended` last, both on the worker thread (or the calling thread);
  // `ended` does not run for a read that was cancelled.
  CDemandTableRead(int kind, const CSimTime& day, std::string path, std::function<void()> ended,
                   std::function<void()> beforeRead = {});
  ~CDemandTableRead();
  CDemandTableRead(const CDemandTableRead&) = delete;
  CDemandTableRead& operator=(const CDemandTableRead&) = delete;

  // Waits until the worker has ended.
  void Wait();
  // After Wait: what the read found, and the table (once).
  const CReadResult& Result() const { return result_; }
  CDemandTable TakeTable();

 private:
  void Run();

  std::atomic<bool> cancel_{false};
  CDemandTable table_;
  std::string path_;
  std::function<void()> ended_;
  std::function<void()> beforeRead_;
  CReadResult result_;
  std::thread worker_;  // last: it starts once everything it uses is there
};

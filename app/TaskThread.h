#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

// The document's one worker thread, and the road back from it to the GUI thread.
//
// The task body runs on the worker. Whatever it needs done to widgets (a message box that waits
// for its answer, a line of the panel's log) it hands to CallOnGui, which runs it on the GUI
// thread and returns when it has run. The GUI thread serves such calls from its event loop (the
// progress dialog's), and also while it blocks in Wait, so that waiting for a task that asks
// something never deadlocks.
//
// Made on the GUI thread, which it takes as the GUI thread.
class CTaskThread {
 public:
  CTaskThread();
  // Waits for a running body (serving its calls).
  ~CTaskThread();
  CTaskThread(const CTaskThread&) = delete;
  CTaskThread& operator=(const CTaskThread&) = delete;

  enum class StartOutcome {
    kStarted,
    kBusy,      // a body runs: nothing started
    kNoThread,  // the system gave no thread for the worker: nothing started, nothing runs
  };
  // Starts `body` on a new worker. `ended` runs on the GUI thread, from its event loop, after the
  // body has returned.
  StartOutcome Start(std::function<void()> body, std::function<void()> ended = {});
  // From Start until the body has returned.
  bool IsRunning() const { return running_.load(); }
  // The exception the last body let out, once it has returned (null for none); taken, it is gone.
  std::exception_ptr TakeError();
  // Blocks until the body has returned and the worker is gone, running the calls it hands over
  // meanwhile. Returns at once when nothing runs.
  void Wait();
  // Runs `fn` on the GUI thread and returns when it has run: at once when called there. An
  // exception out of `fn` (the system refusing the GUI thread memory) comes out of this call, on
  // the thread that made it; the GUI thread goes on.
  void CallOnGui(const std::function<void()>& fn);
  bool IsGuiThread() const { return std::this_thread::get_id() == guiThread_; }

 private:
  struct Call {
    const std::function<void()>* fn;
    bool done = false;
    std::exception_ptr error;  // what `fn` threw
  };
  // Runs the calls handed over so far (GUI thread).
  void ServeCalls();

  std::thread::id guiThread_;
  std::unique_ptr<QObject> context_;  // lives on the GUI thread: the target of posted calls
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::exception_ptr error_;  // written by the worker before running_ goes false
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Call*> calls_;
};

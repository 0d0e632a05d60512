#include "app/TaskThread.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <utility>

#include "platform/ThreadStart.h"

CTaskThread::CTaskThread() : guiThread_(std::this_thread::get_id()), context_(std::make_unique<QObject>()) {}

CTaskThread::~CTaskThread() { Wait(); }

CTaskThread::StartOutcome CTaskThread::Start(std::function<void()> body, std::function<void()> ended) {
  if (running_.load()) return StartOutcome::kBusy;
  if (worker_.joinable()) worker_.join();
  // What the worker runs is made before anything is marked: a refusal of its memory leaves nothing
  // running (and no mark of it).
  std::function<void()> work = [this, body = std::move(body), ended = std::move(ended)] {
    // An exception must not leave the worker: it would end the program with the user's work.
    // Bodies end their own (session::RunGuarded); one that gets past them waits here for the GUI
    // thread (TakeError).
    try {
      body();
    } catch (...) {
      error_ = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      running_.store(false);
    }
    changed_.notify_all();
    // The progress dialog also looks on its own timer: a call that could not be posted is only late.
    try {
      if (ended) QMetaObject::invokeMethod(context_.get(), ended, Qt::QueuedConnection);
    } catch (...) {
    }
  };
  // Running from before the worker's first step, so that IsRunning never misses it; a worker the
  // system refuses leaves nothing running for the window to wait on.
  running_.store(true);
  error_ = nullptr;
  worker_ = platform::StartThread(std::move(work));
  if (!worker_.joinable()) {
    running_.store(false);
    return StartOutcome::kNoThread;
  }
  return StartOutcome::kStarted;
}

std::exception_ptr CTaskThread::TakeError() {
  if (running_.load()) return nullptr;
  return std::exchange(error_, nullptr);
}

void CTaskThread::Wait() {
  if (!worker_.joinable()) return;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!calls_.empty()) {
      lock.unlock();
      ServeCalls();
      lock.lock();
      continue;
    }
    if (!running_.load()) break;
    changed_.wait(lock);
  }
  lock.unlock();
  worker_.join();
}

void CTaskThread::CallOnGui(const std::function<void()>& fn) {
  if (IsGuiThread()) {
    fn();
    return;
  }
  Call call{&fn, false, nullptr};
  std::unique_lock lock(mutex_);
  calls_.push_back(&call);
  try {
    QMetaObject::invokeMethod(context_.get(), [this] { ServeCalls(); }, Qt::QueuedConnection);
  } catch (...) {
    // Not posted (no memory for the event): the call is taken back, and the caller hears why.
    calls_.erase(std::find(calls_.begin(), calls_.end(), &call));
    throw;
  }
  changed_.notify_all();
  changed_.wait(lock, [&] { return call.done; });
  if (call.error) std::rethrow_exception(call.error);
}

void CTaskThread::ServeCalls() {
  for (;;) {
    Call* call = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty()) return;
      call = calls_.front();
      calls_.pop_front();
    }
    // Whatever `fn` does, its caller is let go: a call left undone would hold the worker, and the
    // window waiting for it, for ever.
    std::exception_ptr error;
    try {
      (*call->fn)();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      call->error = error;
      call->done = true;
    }
    changed_.notify_all();
  }
}

/*
 * Runs a step function on a worker thread that queues finished pictures, and hands them out in
 * order on the owner's thread. Start launches Run, which fills ready_ and remembers the newest
 * picture in last_ for the next step; TakeNext empties the queue and, when the worker has left a
 * step, makes it itself and relaunches the worker. The mutex covers the queue, last_, the error
 * and the flags except ownerSteps_; step_ itself is always called with the mutex released.
 */
#include "app/AnimationRunner.h"

#include <utility>

#include "platform/ThreadStart.h"

void CAnimationRunner::Start(Step step) {
  // A worker whose Run has returned still counts as running until Stop or TakeNext joins it, so
  // StartWorker never assigns over a joinable std::thread, which would terminate the program.
  if (IsRunning()) return;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    stop_ = false;
    handOver_ = false;
  }
  step_ = std::move(step);
  room_.emplace();
  StartWorker();
}

void CAnimationRunner::StartWorker() {
  worker_ = platform::StartThread([this] { Run(); });
  // No thread to be had: the owner's thread makes every step, one per picture taken.
  ownerSteps_ = !worker_.joinable();
}

void CAnimationRunner::Stop() {
  if (!IsRunning()) return;
  ownerSteps_ = false;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // Joined with the mutex released: Run needs it to store its last picture and to see stop_, so
  // joining under the lock would deadlock.
  if (worker_.joinable()) worker_.join();
}

void CAnimationRunner::Clear() {
  Stop();
  std::lock_guard lock(mutex_);
  ready_.clear();
  last_.reset();
  error_ = nullptr;
  ended_ = false;
  handOver_ = false;
}

void CAnimationRunner::Run() {
  for (;;) {
    std::shared_ptr<const CSimulationPicture> previous;
    {
      std::unique_lock lock(mutex_);
      // With lead_ at 3 and three pictures queued, the worker sleeps here until TakeNext removes
      // one or Stop sets stop_.
      changed_.wait(lock, [this] { return stop_ || ready_.size() < lead_; });
      if (stop_) return;
      previous = last_;
    }
    std::shared_ptr<CSimulationPicture> picture;
    StepResult result = StepResult::kEnded;
    std::exception_ptr error;
    try {
      picture = std::make_shared<CSimulationPicture>();
      result = step_(*picture, previous.get(), false);
    } catch (...) {
      // The room goes back first: the owner's thread lets the simulation go and says why.
      if (room_) room_->Release();
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      if (error) {
        error_ = error;
      } else if (result == StepResult::kNeedsOwner) {
        handOver_ = true;
      } else {
        try {
          // Queued before last_ is moved on, so a push that throws leaves last_ at the last
          // picture really queued.
          ready_.push_back(picture);
          last_ = std::move(picture);
          if (result == StepResult::kEnded) ended_ = true;
        } catch (...) {
          if (room_) room_->Release();
          error = error_ = std::current_exception();
        }
      }
    }
    changed_.notify_all();
    if (error || result != StepResult::kMore) return;
  }
}

std::shared_ptr<const CSimulationPicture> CAnimationRunner::TakeNext() {
  std::shared_ptr<const CSimulationPicture> previous;
  std::exception_ptr failed;
  {
    std::lock_guard lock(mutex_);
    if (!ready_.empty()) {
      std::shared_ptr<const CSimulationPicture> next = std::move(ready_.front());
      ready_.pop_front();
      changed_.notify_all();
      return next;
    }
    // The worker's failure comes after every picture it made before it.
    if (error_) {
      // Taken out so that it is thrown once; ended_ then keeps Start from resuming the run until
      // Clear.
      failed = std::exchange(error_, nullptr);
      ended_ = true;
    } else if (!(handOver_ || ownerSteps_) || stop_) {
      return nullptr;
    }
    previous = last_;
  }
  // Every picture made before the step left to this thread has been taken; the worker has ended.
  if (worker_.joinable()) worker_.join();
  if (failed) {
    ownerSteps_ = false;
    std::rethrow_exception(failed);
  }
  std::shared_ptr<CSimulationPicture> picture;
  StepResult result = StepResult::kEnded;
  try {
    picture = std::make_shared<CSimulationPicture>();
    result = step_(*picture, previous.get(), true);
  } catch (...) {
    if (room_) room_->Release();
    ownerSteps_ = false;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    throw;
  }
  if (result == StepResult::kNeedsOwner) return nullptr;
  {
    std::lock_guard lock(mutex_);
    handOver_ = false;
    last_ = picture;
    if (result == StepResult::kEnded) ended_ = true;
  }
  // This also runs when the owner makes the steps, so each picture made here tries again to get a
  // thread.
  if (result == StepResult::kMore) StartWorker();
  else ownerSteps_ = false;
  return picture;
}

bool CAnimationRunner::WaitForNext() {
  if (ownerSteps_) return true;  // TakeNext makes the next picture itself
  std::unique_lock lock(mutex_);
  changed_.wait(lock,
                [this] { return !ready_.empty() || handOver_ || stop_ || ended_ || error_ || !worker_.joinable(); });
  // A failure is the next thing TakeNext gives.
  return !ready_.empty() || (handOver_ && !stop_) || error_ != nullptr;
}

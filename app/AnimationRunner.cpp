#include "app/AnimationRunner.h"

#include "platform/ThreadStart.h"

void CAnimationRunner::Start(Step step) {
  if (IsRunning()) return;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    stop_ = false;
    handOver_ = false;
  }
  step_ = std::move(step);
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
  if (worker_.joinable()) worker_.join();
}

void CAnimationRunner::Clear() {
  Stop();
  std::lock_guard lock(mutex_);
  ready_.clear();
  last_.reset();
  ended_ = false;
  handOver_ = false;
}

void CAnimationRunner::Run() {
  for (;;) {
    std::shared_ptr<const CSimulationPicture> previous;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || ready_.size() < lead_; });
      if (stop_) return;
      previous = last_;
    }
    auto picture = std::make_shared<CSimulationPicture>();
    const StepResult result = step_(*picture, previous.get(), false);
    {
      std::lock_guard lock(mutex_);
      if (result == StepResult::kNeedsOwner) {
        handOver_ = true;
      } else {
        last_ = picture;
        ready_.push_back(std::move(picture));
        if (result == StepResult::kEnded) ended_ = true;
      }
    }
    changed_.notify_all();
    if (result != StepResult::kMore) return;
  }
}

std::shared_ptr<const CSimulationPicture> CAnimationRunner::TakeNext() {
  std::shared_ptr<const CSimulationPicture> previous;
  {
    std::lock_guard lock(mutex_);
    if (!ready_.empty()) {
      std::shared_ptr<const CSimulationPicture> next = std::move(ready_.front());
      ready_.pop_front();
      changed_.notify_all();
      return next;
    }
    if (!(handOver_ || ownerSteps_) || stop_) return nullptr;
    previous = last_;
  }
  // Every picture made before the step left to this thread has been taken; the worker has ended.
  if (worker_.joinable()) worker_.join();
  auto picture = std::make_shared<CSimulationPicture>();
  const StepResult result = step_(*picture, previous.get(), true);
  if (result == StepResult::kNeedsOwner) return nullptr;
  {
    std::lock_guard lock(mutex_);
    handOver_ = false;
    last_ = picture;
    if (result == StepResult::kEnded) ended_ = true;
  }
  if (result == StepResult::kMore) StartWorker();
  else ownerSteps_ = false;
  return picture;
}

bool CAnimationRunner::WaitForNext() {
  if (ownerSteps_) return true;  // TakeNext makes the next picture itself
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty() || handOver_ || stop_ || ended_ || !worker_.joinable(); });
  return !ready_.empty() || (handOver_ && !stop_);
}

#include "app/AnimationRunner.h"

void CAnimationRunner::Start(Step step) {
  if (IsRunning()) return;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    stop_ = false;
  }
  worker_ = std::thread([this, step = std::move(step)] { Run(step); });
}

void CAnimationRunner::Stop() {
  if (!IsRunning()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void CAnimationRunner::Clear() {
  Stop();
  std::lock_guard lock(mutex_);
  ready_.clear();
  last_.reset();
  ended_ = false;
}

void CAnimationRunner::Run(const Step& step) {
  for (;;) {
    std::shared_ptr<const CSimulationPicture> previous;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || ready_.size() < lead_; });
      if (stop_) return;
      previous = last_;
    }
    auto picture = std::make_shared<CSimulationPicture>();
    const bool more = step(*picture, previous.get());
    {
      std::lock_guard lock(mutex_);
      last_ = picture;
      ready_.push_back(std::move(picture));
      if (!more) ended_ = true;
    }
    changed_.notify_all();
    if (!more) return;
  }
}

std::shared_ptr<const CSimulationPicture> CAnimationRunner::TakeNext() {
  std::shared_ptr<const CSimulationPicture> next;
  {
    std::lock_guard lock(mutex_);
    if (ready_.empty()) return nullptr;
    next = std::move(ready_.front());
    ready_.pop_front();
  }
  changed_.notify_all();
  return next;
}

bool CAnimationRunner::WaitForNext() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty() || stop_ || ended_ || !worker_.joinable(); });
  return !ready_.empty();
}

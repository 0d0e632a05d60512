/*
 * Carries a task's progress, texts and first failure to whoever watches it. Changed counts, new
 * stages and messages each reach a callback that is copied under mutex_ and called after
 * unlocking, so the callback may use this object again. Failures arrive as text or as an
 * exception, and failed_, tested and set under the mutex, settles which came first. Message and
 * failure texts pass through the name replacement on their way in.
 */
#include "core/RunFeedback.h"

#include <utility>

#include "platform/RunFailureText.h"

// The sink, both hooks, the leader and messages not yet taken stay as they are; only the task's
// own state is cleared.
void CRunFeedback::Reset() {
  total_.store(0);
  done_.store(0);
  spsaTotal_.store(0);
  spsaCount_.store(0);
  cancel_.store(false);
  cancelHeld_.store(false);
  failed_.store(false);
  ended_.store(false);
  std::lock_guard lock(mutex_);
  stage_.clear();
  failure_.clear();
  failureError_ = nullptr;
  warned_.clear();
  names_.clear();
}

void CRunFeedback::ShowNamesAs(std::vector<std::pair<std::string, std::string>> names) {
  std::lock_guard lock(mutex_);
  names_ = std::move(names);
}

std::string CRunFeedback::Shown(std::string_view text) const {
  std::string shown(text);
  for (const auto& [written, name] : names_) {
    if (written.empty()) continue;
    // The search resumes behind the inserted name, so a name that contains the written text is not
    // replaced again without end. Later pairs do see the result of earlier ones.
    for (std::size_t at = shown.find(written); at != std::string::npos; at = shown.find(written, at + name.size()))
      shown.replace(at, written.size(), name);
  }
  return shown;
}

void CRunFeedback::Begin(int total) {
  total_.store(total);
  done_.store(0);
  NotifyProgress();
}

void CRunFeedback::SetDone(int done) {
  done_.store(done);
  NotifyProgress();
}

void CRunFeedback::Advance(int n) {
  const int total = total_.load();
  int done = done_.load();
  int next;
  // Retries when another thread changed the count in between, so no step is lost. With total 10
  // and done 8, adding 5 stores 10; with total 0 it stores 13.
  do {
    next = done + n;
    if (total > 0 && next > total) next = total;
  } while (!done_.compare_exchange_weak(done, next));
  NotifyProgress();
}

void CRunFeedback::Fail(std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    if (!failed_.load()) {
      failure_ = Shown(text);
      failed_.store(true);
    }
  }
  // Called after the block has released mutex_, because Report locks it again and it is not
  // recursive.
  Report(Severity::kError, text);
}

void CRunFeedback::Fail(std::exception_ptr error) noexcept {
  std::lock_guard lock(mutex_);
  if (failed_.load()) return;
  failureError_ = std::move(error);
  failed_.store(true);
}

void CRunFeedback::Absorb(CRunFeedback& standIn) {
  for (const Message& m : standIn.TakeMessages()) Report(m.severity, m.text);
  if (!standIn.HasFailed()) return;
  std::string failure;
  std::exception_ptr error;
  {
    std::lock_guard lock(standIn.mutex_);
    failure = standIn.failure_;
    error = standIn.failureError_;
  }
  std::lock_guard lock(mutex_);
  if (!failed_.load()) {
    failure_ = Shown(failure);
    failureError_ = std::move(error);
    failed_.store(true);
  }
}

std::string CRunFeedback::GetFailure() const {
  std::lock_guard lock(mutex_);
  // Words are made on the first request and kept in failure_, so later calls return the same text.
  if (failure_.empty() && failureError_) failure_ = platform::RunFailureText(failureError_);
  return failure_;
}

void CRunFeedback::SetStage(std::string_view text) {
  StageHook hook;
  {
    std::lock_guard lock(mutex_);
    stage_.assign(text);
    hook = stageHook_;
  }
  if (hook) hook(std::string(text));
}

std::string CRunFeedback::GetStage() const {
  std::lock_guard lock(mutex_);
  return stage_;
}

void CRunFeedback::Report(Severity severity, std::string_view text) {
  MessageSink sink;
  std::string shown;
  {
    std::lock_guard lock(mutex_);
    // Compares the text as the caller wrote it, before names are replaced.
    if (severity == Severity::kWarning && !warned_.emplace(text).second) return;
    shown = Shown(text);
    if (!sink_) {
      kept_.push_back(Message{severity, std::move(shown)});
      return;
    }
    sink = sink_;
  }
  // Outside the lock: a sink may wait for the GUI thread, which may be reading the stage text.
  sink(Message{severity, std::move(shown)});
}

std::vector<CRunFeedback::Message> CRunFeedback::TakeMessages() {
  std::lock_guard lock(mutex_);
  return std::exchange(kept_, {});
}

void CRunFeedback::SetMessageSink(MessageSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void CRunFeedback::SetProgressHook(ProgressHook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void CRunFeedback::SetStageHook(StageHook hook) {
  std::lock_guard lock(mutex_);
  stageHook_ = std::move(hook);
}

void CRunFeedback::NotifyProgress() {
  ProgressHook hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(done_.load(), total_.load());
}

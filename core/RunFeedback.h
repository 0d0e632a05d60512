#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a running task tells whoever watches it, and what the watcher tells the task back: the
// progress counts, the SPSA iteration counts, a cancel request, a stage text, the run's reports
// and its first failure. The document owns one for its whole life and hands it to the generator,
// the estimation loops, SPSA and the simulation loop; it outlives every rebuild of the DTA set,
// so a progress display reads it and never a component a worker may be deleting.
//
// Counts and flags are atomics: the task writes them, any thread reads them. Texts and the
// message sink are guarded by a mutex of their own. The engine never waits on anything here.
//
// Engine code takes a `CRunFeedback*` that may be null (tests, tools): use the free helpers below,
// which treat null as "nobody is watching, nothing is cancelled".
class CRunFeedback {
 public:
  enum class Severity { kInfo, kWarning, kError };
  struct Message {
    Severity severity = Severity::kInfo;
    std::string text;  // GBK, like every text the user sees
  };
  using MessageSink = std::function<void(const Message&)>;
  // Called on the task's thread after every change of the done count (tests raise a cancel at a
  // chosen count through it).
  using ProgressHook = std::function<void(int done, int total)>;
  // Called on the task's thread after every new stage text (tests act inside a step through it).
  using StageHook = std::function<void(const std::string& stage)>;

  CRunFeedback() = default;
  CRunFeedback(const CRunFeedback&) = delete;
  CRunFeedback& operator=(const CRunFeedback&) = delete;

  // ---- the start of a task: everything back to idle (counts 0, no cancel, no failure, not ended) ----
  void Reset();
  // ---- the end of a task: set once the task has let go of everything it worked on; a watcher
  // closes on it whatever the counts say (a task whose total never turned positive ends too) ----
  void End() { ended_.store(true); }
  bool HasEnded() const { return ended_.load(); }

  // ---- progress of the task's steps (OD intervals, generation intervals ...) ----
  // A new total with done = 0.
  void Begin(int total);
  void SetTotal(int total) { total_.store(total); }
  void SetDone(int done);
  // done += n; the count never passes a positive total.
  void Advance(int n = 1);
  int GetTotal() const { return total_.load(); }
  int GetDone() const { return done_.load(); }

  // ---- SPSA iterations (tasks 4 and 9) ----
  void SetSpsaTotal(int total) { spsaTotal_.store(total); }
  void SetSpsaCount(int count) { spsaCount_.store(count); }
  int GetSpsaTotal() const { return spsaTotal_.load(); }
  int GetSpsaCount() const { return spsaCount_.load(); }

  // ---- cancel: asked by the watcher, tested by the task at its checks ----
  void RequestCancel() { cancel_.store(true); }
  void ClearCancel() { cancel_.store(false); }
  bool IsCancelRequested() const { return cancel_.load(); }
  // A step that must end whole once begun (its records belong with those already written): while
  // held, a cancel waits for the step's end instead of stopping it; a failure still stops it.
  void HoldCancel(bool hold) { cancelHeld_.store(hold); }

  // ---- failure: the first one is kept and stops the task like a cancel ----
  // Records the failure when it is the first (and reports it as an error); later ones are only
  // reported.
  void Fail(std::string_view text);
  // The same for a part of the task that an exception stopped (the system refusing memory): kept
  // as it is, without taking memory, and told in the user's words when asked for
  // (platform/RunFailureText.h). Not reported to the sink: the task's result says it.
  void Fail(std::exception_ptr error) noexcept;
  bool HasFailed() const { return failed_.load(); }
  std::string GetFailure() const;

  // The task should end at its next check: cancelled or failed (this one or the one it follows).
  bool ShouldStop() const {
    return (cancel_.load() && !cancelHeld_.load()) || failed_.load() || (leader_ != nullptr && leader_->ShouldStop());
  }

  // ---- a stand-in: one part of a task run on another thread reports to a feedback of its own ----
  // This feedback stops whenever `leader` stops, cancelled or failed. Set before the part starts;
  // the leader outlives it.
  void Follow(const CRunFeedback* leader) { leader_ = leader; }
  // Takes over what a stand-in kept: its messages in their order (to this one's sink, or kept),
  // then its failure, which becomes this one's when it is the first. The failure's message is
  // among those passed on, so it is not told twice.
  void Absorb(CRunFeedback& standIn);

  // ---- names: a run that writes its outputs aside (each into a file beside it, put in its place
  // once the run has finished) tells of the outputs, not of those files: from now on until the
  // next Reset, every text reported or kept as the failure names `shown` wherever it would name
  // `written` (pairs of texts as the messages name files: GBK) ----
  void ShowNamesAs(std::vector<std::pair<std::string, std::string>> names);

  // ---- the task's own words ----
  void SetStage(std::string_view text);
  std::string GetStage() const;
  // Hands the message to the sink, or keeps it when there is none (TakeMessages gives them). A
  // warning is told once per task: the same text again (a file every window reads anew, or each
  // SPSA copy of the set loads) is dropped until the next Reset.
  void Report(Severity severity, std::string_view text);
  void Info(std::string_view text) { Report(Severity::kInfo, text); }
  void Warn(std::string_view text) { Report(Severity::kWarning, text); }
  void Error(std::string_view text) { Report(Severity::kError, text); }
  // The messages kept since the last call (only when no sink is set).
  std::vector<Message> TakeMessages();
  void SetMessageSink(MessageSink sink);
  void SetProgressHook(ProgressHook hook);
  void SetStageHook(StageHook hook);

 private:
  void NotifyProgress();
  // `text` as the names say it (mutex_ held).
  std::string Shown(std::string_view text) const;

  std::atomic<int> total_{0};
  std::atomic<int> done_{0};
  std::atomic<int> spsaTotal_{0};
  std::atomic<int> spsaCount_{0};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> cancelHeld_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> ended_{false};
  const CRunFeedback* leader_ = nullptr;

  mutable std::mutex mutex_;
  std::string stage_;
  mutable std::string failure_;  // the words of failureError_ once asked for
  std::exception_ptr failureError_;
  std::vector<Message> kept_;
  std::set<std::string, std::less<>> warned_;
  std::vector<std::pair<std::string, std::string>> names_;  // written, shown
  MessageSink sink_;
  ProgressHook hook_;
  StageHook stageHook_;
};

// Null-safe helpers for engine code that may run without a watcher.
inline bool ShouldStop(const CRunFeedback* feedback) { return feedback != nullptr && feedback->ShouldStop(); }
inline void ReportWarning(CRunFeedback* feedback, std::string_view text) {
  if (feedback != nullptr) feedback->Warn(text);
}
inline void ReportFailure(CRunFeedback* feedback, std::string_view text) {
  if (feedback != nullptr) feedback->Fail(text);
}

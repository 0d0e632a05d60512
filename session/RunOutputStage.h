#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dtainput/InputFolderWriter.h"
#include "netfiles/WriteResult.h"
#include "platform/FileStamp.h"
#include "platform/MemoryReserve.h"

class CDtaParams;
class CDtaSet;
class CRunFeedback;
namespace platform {
class AtomicSave;
class TextFileWriter;
}

// A run's outputs (session/RunOutputs.h) are written whole or not at all. From its start (once the
// load has passed its checks) to its end the run writes each output aside, into a temporary beside
// it (platform::AtomicSave::OpenAside: ".<name>.tmp-<id>", claimed by the save's record in its
// folder), and reads back what it wrote there: the run's parameters give those files in place of
// the outputs (CDtaParams::WriteAside), the rows beside the observations come here instead of to
// the owner of the input folder's files, and what the run tells names the outputs, not the files
// aside (CRunFeedback::ShowNamesAs). A run that finishes puts every output in place in one commit
// (all new, or all as they were, across a crash too: the next run, or the next open, completes or
// undoes a commit cut short); the earlier outputs it does without go in that commit. A run that
// fails, is cancelled or meets an exception drops what it wrote: every output stays as the last
// run that finished left it, or absent, and the run's line says so (KeptText).
//
// Symbolic links in the place of an output the run does without anyway (RemovedAtStart) are
// removed at the start, themselves, never what they lead to; an output a run writes through a link
// the user allowed (the run asked before it began) replaces the file the link leads to. An output
// that another program changed, replaced or made a link while the run worked is not written over:
// the run fails naming it, and nothing is put in place.
//
// Earlier runs' leftovers go at the start: what a killed run left aside (its claim, its
// temporaries) is removed, and a commit cut short is completed or undone, in every folder the run
// writes in (platform::RecoverInterruptedSaves), and the log says what was put right.
namespace session {

class CRunOutputStage final : public IInputFolderWriter {
 public:
  CRunOutputStage();
  ~CRunOutputStage();
  CRunOutputStage(const CRunOutputStage&) = delete;
  CRunOutputStage& operator=(const CRunOutputStage&) = delete;

  // Task `code`'s outputs on `set` (loaded for it) go aside from now on. True when it could begin
  // (also for a task without outputs: nothing to stage); false, with the failure given to
  // `feedback` (naming the output and why), when an output cannot be taken: nothing is written.
  bool Begin(CDtaSet& set, int code, CRunFeedback& feedback);
  bool IsBegun() const { return begun_; }

  // The run has finished: every output in place, in one commit. False, with `failure` (GBK) naming
  // the output and why: nothing was put in place, unless `failure` names files left new, which the
  // next run or open puts right.
  bool Commit(std::string& failure);
  // The run did not finish: what it wrote aside goes, and the outputs stay as they are. Takes no
  // memory where the system removes what the run made; harmless when nothing was begun.
  void Abandon() noexcept;
  // What the line of a run whose outputs were dropped says of them (GBK): the outputs that stand as
  // the last finished run left them, by folder; empty when nothing was dropped.
  std::string KeptText() const;
  // Forgets what the last stage dropped: a new run begins.
  void Forget();

  // The rows beside the observations, written aside while a stage is begun (otherwise, or for a
  // file the run does not stage, by the owner of the input folder's files).
  CWriteResult WriteWhole(File file, const std::string& path,
                          const std::function<void(platform::TextFileWriter&)>& write) override;

 private:
  // One output as the stage takes it (a path the task lists twice counts once).
  struct Output {
    std::string path;             // as the run names it
    bool written = false;         // the task writes it (otherwise it only does without it)
    bool removedAtStart = false;  // the task does without what stands there as it begins
    bool addedTo = false;         // the task adds to it
    bool besideInput = false;     // beside the observation files (a project folder's file)
    std::string aside;            // where the run writes it; empty for one it only removes
    platform::FileStamp entry;    // the entry at `path` itself when the stage began
    platform::FileStamp file;     // the file it leads to then
  };

  // Task `code`'s outputs for `params`, each once.
  static std::vector<Output> Plan(const CDtaParams& params, int code);
  // The run's parameters, the rows' writer and the feedback back to the outputs themselves.
  void Unhook() noexcept;
  // The commit is over, its save let go: `dropped`, every output stands as the last finished run
  // left it (KeptText says so).
  void Settled(bool dropped) noexcept;
  // Why `output` is not written over (GBK), or empty: it is still what stood there at the start.
  std::string ChangedText(const Output& output) const;

  CDtaSet* set_ = nullptr;
  CRunFeedback* feedback_ = nullptr;
  std::vector<Output> outputs_;
  std::unique_ptr<platform::AtomicSave> save_;
  // Room for the commit, given back just before it.
  std::optional<platform::CMemoryReserve> room_;
  bool begun_ = false;
  bool dropped_ = false;
};

}  // namespace session

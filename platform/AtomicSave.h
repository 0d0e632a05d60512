#pragma once

#include "platform/TextFile.h"

#include <memory>
#include <string>
#include <vector>

// Saves several files together or not at all. Each target is first written to a temporary
// file in the target's own folder; Commit renames them all into place only when every one was
// opened, written and closed without error. On any failure the temporaries are removed, the
// previous files stay as they were, and FailedTarget()/Error() say which file failed and why.
//
//   platform::AtomicSave save;
//   WriteSignals(save.Open(folder + "/signal.txt"));
//   WriteNetwork(save.Open(path));
//   if (!save.Commit()) report(save.FailedTarget(), save.Error());
//
// Targets are replaced one by one by rename; should a rename fail half way, the targets
// already replaced are put back from hard-link backups taken just before (on file systems
// without hard links that rollback is not possible for files that existed before).
//
// A replaced file keeps its permission bits (a private or a shared file stays so), and a target
// that is a symbolic link is saved through: the file it leads to is replaced, the link stays. A
// file without write permission (IsWriteProtected) is not replaced: the save fails on it, as on a
// folder it cannot write into, and leaves every target as it was.
namespace platform {

// The file a save to `localPath` replaces: the path itself, or, when it is a symbolic link, the
// file the link leads to, followed link by link (a relative link counts from the link's own
// folder). A link that leads to no file yet gives the path it names, so the save creates it.
std::string SaveTargetOf(const std::string& localPath);
// Whether the file at `localPath` exists and may not be written: no write bit in its mode (which
// holds for every user, root as well), or no write access for this process. `code` receives the
// errno value that says so (EACCES for the mode).
bool IsWriteProtected(const std::string& localPath, int* code = nullptr);
// Gives the new file `replacement` the permission bits of `target`. True when done or when the
// target does not exist (the new file keeps its own).
bool KeepPermissions(const std::string& target, const std::string& replacement);

class AtomicSave {
 public:
  AtomicSave() = default;
  ~AtomicSave();  // abandons the save unless it was committed
  AtomicSave(const AtomicSave&) = delete;
  AtomicSave& operator=(const AtomicSave&) = delete;

  // A writer on a new temporary file for the target. When the temporary cannot be created
  // the failure is recorded and the writer returned is closed (it ignores writes), so the
  // caller can write on and learn of the failure from Commit. The reference stays valid
  // until this object is destroyed. Each target may be opened once.
  TextFileWriter& Open(const std::string& targetPath);

  // Records a failure found by the caller (say, data it could not write); Commit then fails.
  void MarkFailed(const std::string& targetPath, const std::string& error);

  // Closes every writer and, when all succeeded, moves every file into place. True on
  // success. After a failure nothing of this save is left on disk.
  bool Commit();
  // Closes and removes the temporaries; the targets are untouched.
  void Abandon();

  // The target (as given to Open) of the first failure, and its message; empty when none.
  const std::string& FailedTarget() const { return failedTarget_; }
  const std::string& Error() const { return error_; }
  // The system's errno value of the first failure; 0 when none, or when the caller marked it.
  int ErrorCode() const { return errorCode_; }

 private:
  struct Entry {
    std::string target;       // as given
    std::string localTarget;  // the file replaced: local path, symbolic links followed
    std::string temporary;  // empty when it could not be created
    std::unique_ptr<TextFileWriter> writer;
  };

  void RecordFailure(const std::string& target, const std::string& error, int code);

  std::vector<Entry> entries_;
  std::string failedTarget_;
  std::string error_;
  int errorCode_ = 0;
  bool finished_ = false;
};

}  // namespace platform

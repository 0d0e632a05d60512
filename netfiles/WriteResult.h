#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class AtomicSave;
}

// One file a writer could not put in place, and why.
struct CWriteProblem {
  CWriteProblem() = default;
  CWriteProblem(std::string file, std::string message, int code = 0)
      : file(std::move(file)), message(std::move(message)), code(code) {}

  std::string file;     // the target path as the caller gave it
  std::string message;  // the system's reason ("cannot open ...: No such file or directory")
  int code = 0;         // its errno value; 0 when not the system's

  bool operator==(const CWriteProblem&) const = default;
};

// What a writer tells its caller. The writers save through temporary files that are renamed into
// place only when everything was written, so a failed write leaves the previous files as they were.
struct CWriteResult {
  // Every file the operation is about is in place. For a network save that is the network file
  // and signal.txt; `problems` may still name GradeLengthPCE.dat, which belongs to the run's
  // input folder and does not hold the network back.
  bool ok = true;
  std::vector<CWriteProblem> problems;
  // A commit that failed and could not put every file back (platform::AtomicSave::NewTargets): the
  // files that hold the new contents, and the others. Both empty when every file is as it was.
  std::vector<std::string> leftNew;
  std::vector<std::string> leftOld;
  // What the commit could not remove afterwards (platform::AtomicSave::LeftBehind: a backup, a
  // temporary, a record), whether it succeeded or not; its outcome stands.
  std::vector<CWriteProblem> leftBehind;
  // Of those, the save record that could not be made to say that the save is over
  // (platform::AtomicSave::UnsettledRecord): the next open completes or undoes that save by it.
  std::string unsettledRecord;

  // As the user reads it (GBK): per problem a Chinese sentence naming the file and why it could
  // not be written, then the technical text on an indented line of its own.
  std::string DescribeForUser() const;
  // GBK: the files `leftBehind` names and why, and that the next open of the network removes them;
  // empty when there are none.
  std::string LeftBehindForUser() const;

  // One line per problem, "file: message", for a message box.
  std::string ErrorText() const {
    std::string text;
    for (const CWriteProblem& p : problems) {
      if (!text.empty()) text += '\n';
      text += p.file + ": " + p.message;
    }
    return text;
  }
};

// Commits the save: ok when every file of it is in place, otherwise not ok with the file that
// failed and why.
CWriteResult CommitSave(platform::AtomicSave& save);

// Appends one whole record to a file that grows record by record (platform::AppendRecord): ok when
// all of it is in the file; otherwise the file is as it was before and the result says why.
CWriteResult AppendRecordTo(const std::string& path, std::string_view text);

// Adds `other`'s problems to `result`; `result` stays ok only when both were.
void MergeWriteResult(CWriteResult& result, const CWriteResult& other);

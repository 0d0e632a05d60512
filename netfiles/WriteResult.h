#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {
class AtomicSave;
}

// One file a writer could not put in place, and why.
struct CWriteProblem {
  std::string file;     // the target path as the caller gave it
  std::string message;  // the system's reason ("cannot open ...: No such file or directory")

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

#pragma once

#include <string>
#include <vector>

#include "dtainput/DtaParams.h"
#include "session/ProjectFiles.h"

namespace session {

// What writing the chosen readings back did (CFolderReadings::WriteBack).
struct CFolderReadingsWritten {
  CFilesWritten written;  // dtaParam.dat's edit: written, declined, or why it failed
  std::string told;       // GBK: what the user is told of it; empty when there was nothing to write
  bool failed = false;    // not written (declined or refused): `told` says so, and that the window keeps the choice
};

// The folders of dtaParam.dat (input, output, temporary) whose name reads two ways while each
// reading names a folder that exists (CDtaParams::NameReadings::bothExist): a run of an earlier
// version made "杈撳嚭" from the UTF-8 "输出" an earlier 系统参数设置 had written, and "输出" keeps the
// outputs of the runs before it. The bytes cannot tell which is meant, so the user says it, once in
// a window, wherever the name is met first: the open, 系统参数设置 or a run. The answers stand for
// the window's later reads of the file (CDtaParams::ChooseReadings); the reading as written, chosen,
// is written back in GBK where those bytes name it alone (a UTF-8 name GBK can hold), so that the
// file says it from then on. A name whose GBK reading is the one chosen is already written so.
class CFolderReadings {
 public:
  // The answers so far, for a set about to read its file.
  const std::vector<CDtaParams::ReadingChoice>& Choices() const { return choices_; }
  // Asks which folder each such name of `params` (read with Choices()) stands for, where the user
  // has not said: one question a name, naming both folders; 是 (the default) the GBK reading, the
  // one the runs took so far, 否 the other. True when the other was chosen for one: `params` read
  // again with Choices() takes it.
  bool Ask(const CDtaParams& params);
  // Writes the names the user took as written back into the dtaParam.dat of the network file at
  // `networkPath`, in GBK, through the file's editor (and its questions). Nothing to write: nothing
  // happens.
  CFolderReadingsWritten WriteBack(CProjectFiles& files, const std::string& networkPath) const;
  // Another project: nothing said holds.
  void Forget() { choices_.clear(); }

 private:
  std::vector<CDtaParams::ReadingChoice> choices_;
};

}  // namespace session

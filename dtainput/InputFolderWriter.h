#pragma once

#include <functional>
#include <string>

#include "netfiles/WriteResult.h"

namespace platform {
class TextFileWriter;
}

// Where the engine hands the files a run writes beside its inputs (the observations as rows for
// Matlab, beside the observation files): every file beside a network has one owner, which
// implements this (session::CProjectFiles) and writes them as it writes every other file there,
// through its one commit.
class IInputFolderWriter {
 public:
  enum class File {
    kMatlabFlows,   // flow_Matlab.dat beside the sensor-flow file
    kMatlabSpeeds,  // speed_Matlab.dat beside the speed file
  };
  // The file at `path` as `write` writes it, whole: all of it, or the file as it was.
  virtual CWriteResult WriteWhole(File file, const std::string& path,
                                  const std::function<void(platform::TextFileWriter&)>& write) = 0;

 protected:
  ~IInputFolderWriter() = default;
};

#pragma once

#include <string>
#include <string_view>

#include "netfiles/WriteResult.h"

// A log file a run appends to record by record (the SPSA logs): each Append writes its text whole
// or not at all (platform::AppendRecord). After the first failure the log takes nothing more and
// its result says which file failed and why, for the run to stop on.
class CRunLog {
 public:
  explicit CRunLog(std::string path) : path_(std::move(path)) {}

  void Append(std::string_view text);
  // Ok while every append succeeded.
  const CWriteResult& GetResult() const { return result_; }
  const std::string& GetPath() const { return path_; }

 private:
  std::string path_;
  CWriteResult result_;
};

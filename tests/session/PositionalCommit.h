#pragma once

// The files a positional save planned (session::PlanPositionalSave), written as the owner of the
// files beside a network writes them: one commit, each file as the plan found it on disk.

#include <vector>

#include "netfiles/WriteResult.h"
#include "platform/FileStamp.h"
#include "session/ProjectFiles.h"
#include "session/SensorInputFiles.h"

namespace session_test {

inline CWriteResult CommitPositional(const session::CPositionalSave& save) {
  using session::PositionalInput;
  using session::ProjectFile;
  std::vector<session::CPlannedFile> files;
  for (const session::CPositionalSave::File& file : save.files) {
    const ProjectFile kind = file.input == PositionalInput::kSpeeds      ? ProjectFile::kSpeeds
                             : file.input == PositionalInput::kVariances ? ProjectFile::kVariances
                             : file.input == PositionalInput::kLaneGroupFlows ? ProjectFile::kLaneGroupFlows
                                                                              : ProjectFile::kSensorFlows;
    files.push_back({kind, file.path, platform::StampOf(file.path), false, file.bytes, {}});
  }
  return session::CommitPlanned(files, {});
}

}  // namespace session_test

#include "session/TollStatistics.h"

#include "platform/Path.h"
#include "session/DtaSet.h"
#include "session/TaskSteps.h"
#include "tollod/TollStationOD.h"

namespace session {

const char* const kTollOdWrittenText = "\xD2\xD1\xC9\xFA\xB3\xC9\xCA\xD5\xB7\xD1\xD5\xBE" "OD\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE!";

CTaskResult RunTollStatistics(CDtaSet& set, CTollStationOD& tool, const std::string& recordPath,
                              const CSimTime& replayStart, CRunFeedback* feedback) {
  tool.ReadTollStationNames(platform::FolderOf(recordPath));
  tool.GetStationNames(set.StationNames);
  set.TollStart = replayStart;
  const CRunCheck check = set.PrepareDtaSystem(true, feedback);
  if (!check) return CTaskResult::Stopped(TaskOutcome::kRefused, check.message);
  // Without a wired set (a network without nodes) no path lengths exist: no trip is plausible.
  tool.SetContext(set.GetParams(), &set.Network(), set.DtaPrepared ? set.GetPathTable() : nullptr);
  return CountTollRecords(tool, recordPath);
}

CTaskResult CountTollRecords(CTollStationOD& tool, const std::string& recordPath) {
  if (!tool.ReadTollVehicleRecords(recordPath, true))
    // 无法读入收费站车辆记录文件
    return CTaskResult::Stopped(TaskOutcome::kFailed,
                                "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xEB\xCA\xD5\xB7\xD1\xD5\xBE\xB3\xB5\xC1\xBE\xBC\xC7"
                                "\xC2\xBC\xCE\xC4\xBC\xFE " + recordPath);
  const CWriteResult written = tool.WriteOdForMatlab(platform::PathBeside(recordPath, "tollOD.dat"));
  if (!written.ok) return CTaskResult::Stopped(TaskOutcome::kFailed, written.ErrorText());
  CTaskResult done;
  done.filesProduced = true;
  done.files = ExistingFiles(platform::FolderOf(recordPath), {"tollOD.dat", "od_for_matlab.dat", "onRampFlow.dat",
                                                              "offRampFlow.dat", "tt_between_ramps.dat", "avg_tt.dat"});
  return done;
}

}  // namespace session

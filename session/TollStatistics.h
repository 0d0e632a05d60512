#pragma once

#include <string>

#include "core/SimTime.h"
#include "session/TaskResult.h"

class CDtaSet;
class CRunFeedback;
class CTollStationOD;

// The toll-station statistics of the document's command, once the range and the record file are
// chosen: the station names of the record file's folder go to the set (whose toll mode gives
// their nodes path sets, in memory only), the set is prepared in toll mode, the records are read
// (trips of every time of day count) and every output is written beside them. One pass over the
// records, the tool's own.
namespace session {

// "已生成收费站OD数据文件!" (GBK): the command's closing message.
extern const char* const kTollOdWrittenText;

// The whole course. Refused when the set could not be prepared (its message), failed when the
// records cannot be read or an output cannot be written (the message names it); the tool keeps
// what it read for the caller either way.
CTaskResult RunTollStatistics(CDtaSet& set, CTollStationOD& tool, const std::string& recordPath,
                              const CSimTime& replayStart, CRunFeedback* feedback);
// The records read and the outputs written, with the context the tool was given.
CTaskResult CountTollRecords(CTollStationOD& tool, const std::string& recordPath);

}  // namespace session

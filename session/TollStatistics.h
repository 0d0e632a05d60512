#pragma once

#include <string>

#include "core/SimTime.h"
#include "platform/UserDialogs.h"
#include "session/TaskResult.h"

class CDtaSet;
class CRunFeedback;
class CTollStationOD;

// The toll-station statistics of the document's command, once the record file is chosen: the
// records are read (trips of every time of day count), the statistics range is asked with the
// records' own day and period proposed, the station names go to the set (whose toll mode gives
// their nodes path sets, in memory only), the set is prepared in toll mode and every output is
// written beside the records. One pass over the records, the tool's own.
namespace session {

// "已生成收费站OD数据文件!" (GBK): the command's closing message.
extern const char* const kTollOdWrittenText;

// The whole course. The range is asked through the platform dialogs (platform::UserDialogs()),
// opened on the range the records propose with periods of `minutes`; the range confirmed is
// given in `chosen` (ok clear when none was). Nothing is written unless the range holds a period
// and a trip of the records falls into it: a cancel (kCancelled), a range without a period or
// without a trip (kRefused, the message says which) and records without a usable trip (kFailed)
// leave every earlier output in the folder as it was. Refused when the set could not be prepared
// (its message), failed when the records cannot be read or an output cannot be written (the
// message names it); the tool keeps what it read for the caller either way.
CTaskResult RunTollStatistics(CDtaSet& set, CTollStationOD& tool, const std::string& recordPath, int minutes,
                              platform::IUserDialogs::StatTimeRange& chosen, CRunFeedback* feedback);
// The records read and the outputs written, with the context and window the tool was given.
CTaskResult CountTollRecords(CTollStationOD& tool, const std::string& recordPath);

}  // namespace session

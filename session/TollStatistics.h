#pragma once

#include <string>
#include <vector>

#include "core/SimTime.h"
#include "platform/UserDialogs.h"
#include "session/TaskResult.h"

class CDtaSet;
class CRunFeedback;
class CTollStationOD;
class CTrafficNetwork;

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
// The two parts of the whole course, for a caller that lets something else go on until the run
// starts. The first changes and writes nothing: the records read (`network` gives the stations'
// nodes) and the range asked, as above; Done once `chosen` holds a range with a period and a trip
// of the records (a cancel, a refused range and records that cannot be read stop it as above).
CTaskResult AskTollRange(CTrafficNetwork& network, CTollStationOD& tool, const std::string& recordPath, int minutes,
                         platform::IUserDialogs::StatTimeRange& chosen);
// The second, with the tool as the first left it: the station names to the set, the set prepared
// in toll mode and every output written.
CTaskResult CountTollStatistics(CDtaSet& set, CTollStationOD& tool, const std::string& recordPath,
                                CRunFeedback* feedback);
// The records read and the outputs written, with the context and window the tool was given.
CTaskResult CountTollRecords(CTollStationOD& tool, const std::string& recordPath);
// Where the outputs of the records at `recordPath` go, written or not: the files a finished count
// names, in that order.
std::vector<std::string> TollOutputPaths(const std::string& recordPath);

}  // namespace session

/*
 * Appends records to one file until the first failed write.
 */
#include "estimation/RunLog.h"

void CRunLog::Append(std::string_view text) {
  if (!result_.ok) return;
  result_ = AppendRecordTo(path_, text);
}

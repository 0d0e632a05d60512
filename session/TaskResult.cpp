/*
 * Spells the user-facing messages as GBK bytes in hex escapes, so the encoding of the source
 * cannot alter them, and sorts out the estimation codes.
 */
#include "session/TaskResult.h"

namespace session {

// 数据文件输入路径为空!
const char* const kInputFolderEmptyText =
    "\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE\xCA\xE4\xC8\xEB\xC2\xB7\xBE\xB6\xCE\xAA\xBF\xD5!";
// 提示
const char* const kPromptCaption = "\xCC\xE1\xCA\xBE";
// 任务已取消
const char* const kCancelledText = "\xC8\xCE\xCE\xF1\xD2\xD1\xC8\xA1\xCF\xFB";
// 网络中没有节点或交通小区, 未运行任何任务
const char* const kNothingToRunText =
    "\xCD\xF8\xC2\xE7\xD6\xD0\xC3\xBB\xD3\xD0\xBD\xDA\xB5\xE3\xBB\xF2\xBD\xBB\xCD\xA8\xD0\xA1\xC7\xF8, "
    "\xCE\xB4\xD4\xCB\xD0\xD0\xC8\xCE\xBA\xCE\xC8\xCE\xCE\xF1";

// True for 3, 4, 5 and 8 alone; the output runs 6 and 7 and code 9 give false.
bool IsEstimationTask(int code) {
  return code == kTaskRlsCalibration || code == kTaskSpsaCalibration || code == kTaskEstimationPrediction ||
         code == kTaskEstimationOnline;
}

}  // namespace session

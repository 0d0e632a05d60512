#include "session/RunChecks.h"

#include "dtainput/DtaParams.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "session/TaskResult.h"

namespace session {

namespace {

// 数据文件输入路径不存在: 
const char* const kInputFolderMissing =
    "\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE\xCA\xE4\xC8\xEB\xC2\xB7\xBE\xB6\xB2\xBB\xB4\xE6\xD4\xDA: ";
// 网络文件所在路径不可写: 
const char* const kNetworkFolderReadOnly =
    "\xCD\xF8\xC2\xE7\xCE\xC4\xBC\xFE\xCB\xF9\xD4\xDA\xC2\xB7\xBE\xB6\xB2\xBB\xBF\xC9\xD0\xB4: ";
// 输出路径不可写: 
const char* const kOutputFolderReadOnly = "\xCA\xE4\xB3\xF6\xC2\xB7\xBE\xB6\xB2\xBB\xBF\xC9\xD0\xB4: ";
// 临时文件路径不可写: 
const char* const kTmpFolderReadOnly = "\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE\xC2\xB7\xBE\xB6\xB2\xBB\xBF\xC9\xD0\xB4: ";
// 运行参数错误: 
const char* const kParameterError = "\xD4\xCB\xD0\xD0\xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3: ";
// 仿真结束时间早于或等于开始时间
const char* const kStopNotAfterStart =
    "\xB7\xC2\xD5\xE6\xBD\xE1\xCA\xF8\xCA\xB1\xBC\xE4\xD4\xE7\xD3\xDA\xBB\xF2\xB5\xC8\xD3\xDA\xBF\xAA\xCA\xBC\xCA\xB1\xBC\xE4";
// OD时段长度必须至少为1分钟
const char* const kOdIntervalTooShort =
    "OD\xCA\xB1\xB6\xCE\xB3\xA4\xB6\xC8\xB1\xD8\xD0\xEB\xD6\xC1\xC9\xD9\xCE\xAA" "1" "\xB7\xD6\xD6\xD3";
// 更新间隔必须至少为1秒
const char* const kUpdateTooShort = "\xB8\xFC\xD0\xC2\xBC\xE4\xB8\xF4\xB1\xD8\xD0\xEB\xD6\xC1\xC9\xD9\xCE\xAA" "1" "\xC3\xEB";
// 推进间隔必须至少为1秒
const char* const kAdvanceTooShort = "\xCD\xC6\xBD\xF8\xBC\xE4\xB8\xF4\xB1\xD8\xD0\xEB\xD6\xC1\xC9\xD9\xCE\xAA" "1" "\xC3\xEB";
// 更新间隔必须是推进间隔的整数倍
const char* const kAdvanceNotDividing =
    "\xB8\xFC\xD0\xC2\xBC\xE4\xB8\xF4\xB1\xD8\xD0\xEB\xCA\xC7\xCD\xC6\xBD\xF8\xBC\xE4\xB8\xF4\xB5\xC4\xD5\xFB\xCA\xFD\xB1\xB6";
// 预测时长不能为负
const char* const kNegativeHorizon = "\xD4\xA4\xB2\xE2\xCA\xB1\xB3\xA4\xB2\xBB\xC4\xDC\xCE\xAA\xB8\xBA";

bool EndsInSeparator(const std::string& path) { return !path.empty() && platform::IsPathSeparator(path.back()); }

CRunCheck ParameterError(const char* what) { return CRunCheck::Refuse(std::string(kParameterError) + what); }

}  // namespace

CRunCheck CheckNetworkFolder(const std::string& networkPath, bool mustWrite) {
  const std::string folder = platform::FolderOf(networkPath);
  if (folder.empty()) return CRunCheck::Refuse(kInputFolderEmptyText);
  if (!platform::FolderExists(folder)) return CRunCheck::Refuse(kInputFolderMissing + folder);
  if (mustWrite && !platform::FolderWritable(folder)) return CRunCheck::Refuse(kNetworkFolderReadOnly + folder);
  return CRunCheck::Pass();
}

CRunCheck CheckRunFolders(const CDtaParams& params) {
  // A folder ending in a separator is a drive's or the file system's root: not a run folder.
  if (params.InputDirectory.empty() || EndsInSeparator(params.InputDirectory))
    return CRunCheck::Refuse(kInputFolderEmptyText);
  if (!platform::FolderExists(params.InputDirectory)) return CRunCheck::Refuse(kInputFolderMissing + params.InputDirectory);
  if (!platform::FolderWritable(params.OutputDirectory))
    return CRunCheck::Refuse(kOutputFolderReadOnly + params.OutputDirectory);
  if (!platform::FolderWritable(params.TmpDirectory)) return CRunCheck::Refuse(kTmpFolderReadOnly + params.TmpDirectory);
  return CRunCheck::Pass();
}

CRunCheck CheckRunParameters(const CDtaParams& params) {
  if (params.StopSimulation.GetSecondsOfDay() <= params.StartSimulation.GetSecondsOfDay())
    return ParameterError(kStopNotAfterStart);
  if (params.OdInterval < 1) return ParameterError(kOdIntervalTooShort);
  if (params.UpdateInterval < 1) return ParameterError(kUpdateTooShort);
  if (params.AdvanceInterval < 1) return ParameterError(kAdvanceTooShort);
  if (params.UpdateInterval % params.AdvanceInterval != 0) return ParameterError(kAdvanceNotDividing);
  if (params.HorizonLength < 0) return ParameterError(kNegativeHorizon);
  return CRunCheck::Pass();
}

CRunCheck CheckRun(const CDtaParams& params) {
  if (CRunCheck folders = CheckRunFolders(params); !folders) return folders;
  return CheckRunParameters(params);
}

}  // namespace session

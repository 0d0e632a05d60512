#include "session/RunChecks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <vector>

#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "platform/AtomicSave.h"
#include "platform/FolderEntries.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/RegularFile.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"
#include "platform/WriteDoor.h"
#include "session/ProjectFolders.h"
#include "session/RunOutputs.h"
#include "session/TaskResult.h"

namespace session {

namespace {

// 数据文件输入路径不存在: 
const char* const kInputFolderMissing =
    "\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE\xCA\xE4\xC8\xEB\xC2\xB7\xBE\xB6\xB2\xBB\xB4\xE6\xD4\xDA: ";
// 网络文件所在路径不可写: 
const char* const kNetworkFolderReadOnly =
    "\xCD\xF8\xC2\xE7\xCE\xC4\xBC\xFE\xCB\xF9\xD4\xDA\xC2\xB7\xBE\xB6\xB2\xBB\xBF\xC9\xD0\xB4: ";
// 输出路径不存在: 
const char* const kOutputFolderMissing = "\xCA\xE4\xB3\xF6\xC2\xB7\xBE\xB6\xB2\xBB\xB4\xE6\xD4\xDA: ";
// 临时文件路径不存在: 
const char* const kTmpFolderMissing = "\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE\xC2\xB7\xBE\xB6\xB2\xBB\xB4\xE6\xD4\xDA: ";
// 无法创建输出路径 
const char* const kOutputFolderNotMade = "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xCA\xE4\xB3\xF6\xC2\xB7\xBE\xB6 ";
// 无法创建临时文件路径 
const char* const kTmpFolderNotMade = "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE\xC2\xB7\xBE\xB6 ";
// 运行会覆盖
const char* const kRunOverwrites = "\xD4\xCB\xD0\xD0\xBB\xE1\xB8\xB2\xB8\xC7";
// 运行开始时会删除
const char* const kRunDeletes = "\xD4\xCB\xD0\xD0\xBF\xAA\xCA\xBC\xCA\xB1\xBB\xE1\xC9\xBE\xB3\xFD";
// , 而它是运行读取的
const char* const kWhichIsRead = ", \xB6\xF8\xCB\xFC\xCA\xC7\xD4\xCB\xD0\xD0\xB6\xC1\xC8\xA1\xB5\xC4";
// 观测数据。
const char* const kObservedData = "\xB9\xDB\xB2\xE2\xCA\xFD\xBE\xDD\xA1\xA3";
// , 而它是
const char* const kWhichIs = ", \xB6\xF8\xCB\xFC\xCA\xC7";
// 。
const char* const kStop = "\xA1\xA3";
// 请为该观测数据文件另取一个文件名。
const char* const kRenameInput =
    "\xC7\xEB\xCE\xAA\xB8\xC3\xB9\xDB\xB2\xE2\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE\xC1\xED\xC8\xA1\xD2\xBB\xB8\xF6\xCE\xC4"
    "\xBC\xFE\xC3\xFB\xA1\xA3";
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

// The advice of every refusal a folder setting causes: with an output and a temporary folder of
// their own, apart from the inputs and the network's files, every task runs.
std::string SetRunFolders() {
  return platform::Utf8ToGbk(
      "请在“系统参数设置”中另设输出路径和临时文件路径, 两者都不要用输入路径或路网文件所在的路径"
      "(例如都设为输入路径中的 output 文件夹)。");
}

std::string SaveNetworkAs() { return platform::Utf8ToGbk("请用“另存为”为路网另取一个文件名。"); }

bool EndsInSeparator(const std::string& path) { return !path.empty() && platform::IsPathSeparator(path.back()); }

CRunCheck ParameterError(const char* what) { return CRunCheck::Refuse(std::string(kParameterError) + what); }

// A folder the run writes to (the folder of `field`): set, and writable, or missing where it can be
// made (its parent is a writable folder). A missing one is named under both readings of its name
// where it has two.
CRunCheck CheckWrittenFolder(const CDtaParams& params, std::string CDtaParams::*field, const std::string& notSet,
                             const char* missing, const char* readOnly) {
  const std::string& folder = params.*field;
  if (folder.empty()) return CRunCheck::Refuse(notSet + SetRunFolders());
  if (platform::FolderWritable(folder)) return CRunCheck::Pass();
  if (platform::FolderExists(folder)) return CRunCheck::Refuse(readOnly + platform::PathText(folder));
  // Made by the load (CreateRunFolders); the parent of "out/" is "out" itself, which is missing.
  const std::string parent = platform::FolderOf(folder);
  if (!parent.empty() && !EndsInSeparator(folder) && platform::FolderWritable(parent)) return CRunCheck::Pass();
  return CRunCheck::Refuse(missing + platform::PathText(folder) + OtherReadingText(params, field));
}

bool EndsIgnoringCase(const std::string& name, std::string_view tail) {
  return name.size() > tail.size() && IsNamedIgnoringCase(name.substr(name.size() - tail.size()), tail);
}

// A file of another network's project in `folder`: one of its inputs that no run writes there
// (session/RunOutputs.h), or a network file that is not `networkPath`; empty when there is none.
// What it is goes to `kind` (GBK). A folder whose files cannot be listed: empty, and `unlisted` the
// errno value.
std::string ForeignProjectFile(const std::string& folder, const CDtaParams& params, const std::string& networkPath,
                               std::string& kind, int& unlisted) {
  // The first by name, whatever order the folder lists them in.
  std::vector<std::string> names;
  if (!platform::SortedFileNames(folder, names, &unlisted)) {
    if (unlisted == 0) unlisted = EIO;
    return {};
  }
  for (const CProjectInput& input : ProjectInputFiles(params)) {
    for (const std::string& name : names) {
      if (!IsNamedIgnoringCase(name, input.name)) continue;
      const std::string path = platform::JoinPath(folder, name);
      // The run's own input, kept there by a name with a folder: the run reads it, it writes other names.
      if (!input.ownPath.empty() && platform::SamePath(path, input.ownPath)) continue;
      kind = input.kind;
      return path;
    }
  }
  for (const std::string& name : names) {
    const std::string path = platform::JoinPath(folder, name);
    if ((EndsIgnoringCase(name, ".dat") || EndsIgnoringCase(name, ".txt")) && !platform::SamePath(path, networkPath) &&
        BeginsAsNetworkFile(path)) {
      kind = platform::Utf8ToGbk("路网文件");
      return path;
    }
  }
  return {};
}

// An output or temporary folder that is another network's project folder, where the task writes:
// it would write over that project's inputs (task 6 writes flow.dat and speed.dat) and beside its
// network. The run's own folders (the input folder and the network file's) are the run's to write.
CRunCheck CheckForeignFolder(const std::string& folder, const char* which, const CDtaParams& params,
                             const std::string& networkPath, const std::vector<CRunOutput>& outputs) {
  if (folder.empty() || !platform::FolderExists(folder)) return CRunCheck::Pass();
  if (platform::SamePath(folder, params.InputDirectory)) return CRunCheck::Pass();
  if (!networkPath.empty() && platform::SamePath(folder, platform::FolderOf(networkPath))) return CRunCheck::Pass();
  const bool writesThere = std::any_of(outputs.begin(), outputs.end(), [&](const CRunOutput& output) {
    return platform::SamePath(platform::FolderOf(output.path), folder);
  });
  if (!writesThere) return CRunCheck::Pass();
  std::string kind;
  int unlisted = 0;
  const std::string file = ForeignProjectFile(folder, params, networkPath, kind, unlisted);
  // Whose the folder is cannot be told: the run writes nothing there without knowing.
  if (unlisted != 0)
    return CRunCheck::Refuse(platform::Utf8ToGbk(which) + " " + platform::PathText(folder) +
                             platform::Utf8ToGbk(" 中的文件无法列出 (") + platform::SystemErrorText(unlisted) +
                             platform::Utf8ToGbk("), 不能判断它是否是另一个路网的文件夹: 什么也没有运行, 没有写入任何文件。") +
                             SetRunFolders());
  if (file.empty()) return CRunCheck::Pass();
  return CRunCheck::Refuse(platform::Utf8ToGbk(which) + " " + platform::PathText(folder) +
                           platform::Utf8ToGbk(" 是另一个路网的文件夹, 其中有") + kind + " " + platform::PathText(file) +
                           platform::Utf8ToGbk("; 运行会在那里写入文件, 覆盖那个路网的数据。") +
                           SetRunFolders());
}

// A name the run writes where something stands that no run may write over or through (a folder, a
// FIFO, a socket, a device; a link leading to one, unless the run removes the link itself at its
// start: `linkGoes`), or whose place the write door could not judge: the refusal naming it.
CRunCheck CheckWrittenName(const std::string& path, bool linkGoes) {
  bool link = false;
  // A FIFO is looked at, never opened: nothing here waits for a writer.
  if (const std::string kind = platform::NoFileKindAt(path, !linkGoes, &link); !kind.empty())
    return CRunCheck::Refuse(platform::Utf8ToGbk("运行要写入的文件 ") + platform::PathText(path) +
                             platform::Utf8ToGbk(link ? " 是一个符号链接, 它指向" : " 是") + kind +
                             platform::Utf8ToGbk(", 不是普通文件: 什么也没有运行, 没有写入任何文件。请查看它, 把它删除或改名, "
                                                 "或在“系统参数设置”中另设输出路径和临时文件路径。"));
  if (!platform::JudgeWrite(path).placeKnown)
    return CRunCheck::Refuse(platform::Utf8ToGbk("运行要写入的文件 ") + platform::PathText(path) + ": " +
                             platform::SystemErrorText(platform::kPlaceUnknown) +
                             platform::Utf8ToGbk("; 什么也没有运行, 没有写入任何文件。请把那个文件夹 (或符号链接所指向的文件夹) "
                                                 "移到路径较短、可以查看的地方, 或在“系统参数设置”中另设输出路径和临时文件路径。"));
  return CRunCheck::Pass();
}

// Every name task `taskCode` writes (its outputs, and what its preparation writes beside the inputs:
// the path sets, the default link travel times), checked as CheckWrittenName does.
CRunCheck CheckWrittenNames(const CDtaParams& params, int taskCode, const std::vector<CRunOutput>& outputs) {
  for (const CRunOutput& output : outputs)
    if (CRunCheck name = CheckWrittenName(output.path, RemovedAtStart(output, taskCode)); !name) return name;
  if (params.InputDirectory.empty()) return CRunCheck::Pass();
  for (const std::string& path : {platform::JoinPath(params.InputDirectory, "paths.dat"), params.InputPath("linktime.dat")})
    if (CRunCheck name = CheckWrittenName(path, false); !name) return name;
  return CRunCheck::Pass();
}

CRunCheck MakeFolder(const std::string& folder, const char* notMade) {
  std::string error;
  if (platform::CreateFolder(folder, &error)) return CRunCheck::Pass();
  return CRunCheck::Refuse(notMade + platform::PathText(folder) + ": " + platform::NameText(error));
}

}  // namespace

CRunCheck CheckNetworkFolder(const std::string& networkPath, bool mustWrite) {
  const std::string folder = platform::FolderOf(networkPath);
  if (folder.empty()) return CRunCheck::Refuse(kInputFolderEmptyText);
  if (!platform::FolderExists(folder)) return CRunCheck::Refuse(kInputFolderMissing + platform::PathText(folder));
  if (mustWrite && !platform::FolderWritable(folder))
    return CRunCheck::Refuse(kNetworkFolderReadOnly + platform::PathText(folder));
  return CRunCheck::Pass();
}

CRunCheck CheckRunFolders(const CDtaParams& params) {
  // A folder ending in a separator is a drive's or the file system's root: not a run folder.
  if (params.InputDirectory.empty() || EndsInSeparator(params.InputDirectory))
    return CRunCheck::Refuse(kInputFolderEmptyText);
  if (!platform::FolderExists(params.InputDirectory))
    return CRunCheck::Refuse(kInputFolderMissing + platform::PathText(params.InputDirectory) +
                             OtherReadingText(params, &CDtaParams::InputDirectory));
  if (CRunCheck output = CheckWrittenFolder(params, &CDtaParams::OutputDirectory, platform::Utf8ToGbk("输出路径未设置, "),
                                            kOutputFolderMissing, kOutputFolderReadOnly);
      !output)
    return output;
  return CheckWrittenFolder(params, &CDtaParams::TmpDirectory, platform::Utf8ToGbk("临时文件路径未设置, "),
                            kTmpFolderMissing, kTmpFolderReadOnly);
}

CRunCheck CreateRunFolders(const CDtaParams& params) {
  if (CRunCheck output = MakeFolder(params.OutputDirectory, kOutputFolderNotMade); !output) return output;
  return MakeFolder(params.TmpDirectory, kTmpFolderNotMade);
}

CRunCheck CheckRunOutputs(const CDtaParams& params, int taskCode, const std::string& networkPath) {
  const std::vector<CObservationInput> inputs = ObservationInputFiles(params);
  const std::vector<CNetworkFile> networkFiles = NetworkOwnFiles(params, networkPath);
  const std::vector<CRunOutput> outputs = RunOutputFiles(params, taskCode);
  for (const CRunOutput& output : outputs) {
    const std::string verb = std::string(output.deletedAtStart ? kRunDeletes : kRunOverwrites) + " ";
    // A file beside an input is named after it: that input's name is what keeps them apart.
    const bool inFolder = output.place != OutputPlace::kBesideInput;
    for (const CObservationInput& input : inputs) {
      if (!platform::SamePath(output.path, input.path)) continue;
      return CRunCheck::Refuse(verb + platform::PathText(input.path) + kWhichIsRead + input.kind + kObservedData +
                               (inFolder ? SetRunFolders() : std::string(kRenameInput)));
    }
    for (const CNetworkFile& file : networkFiles) {
      if (!platform::SamePath(output.path, file.path)) continue;
      return CRunCheck::Refuse(verb + platform::PathText(file.path) + kWhichIs + file.kind + kStop +
                               (inFolder ? SetRunFolders() : SaveNetworkAs()));
    }
  }
  if (CRunCheck output = CheckForeignFolder(params.OutputDirectory, "输出路径", params, networkPath, outputs); !output)
    return output;
  if (CRunCheck tmp = CheckForeignFolder(params.TmpDirectory, "临时文件路径", params, networkPath, outputs); !tmp)
    return tmp;
  if (CRunCheck names = CheckWrittenNames(params, taskCode, outputs); !names) return names;
  // A file the user made read-only is neither replaced nor deleted by a run, root's included.
  for (const CRunOutput& output : outputs) {
    if (!platform::IsWriteProtected(platform::ToLocalPath(output.path))) continue;
    return CRunCheck::Refuse(std::string(output.deletedAtStart ? kRunDeletes : kRunOverwrites) + " " + platform::PathText(output.path) +
                             platform::Utf8ToGbk(", 而该文件没有写入权限(只读)。请去掉它的只读属性, 或另设输出路径和临时文件路径。"));
  }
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

#pragma once

#include <memory>
#include <string>

#include "netfiles/WriteResult.h"
#include "platform/WriteDoor.h"

// A file the user names in a file dialog (导出, a print to a file) is written in the folder chosen
// there, which is all the operation reaches (platform::FoldersReach), whatever project is open: the
// user pointed at that folder, not at what a link in it leads to. The words for a write that would
// leave it name the link, the file it leads to, and where that lies: in the open network's own
// folder, or another; never grants this network was given, which such an operation does not use.
namespace chosen_folder {

// The reach of an operation writing `path`, chosen in a file dialog: its folder.
std::shared_ptr<const platform::IWriteReach> ReachOf(const std::string& path);

// Where a write of `path` lands, as the user is told it (GBK, no full stop): "文件 <path> 是指向 <real>
// 的符号链接, 它指向打开的路网的文件夹 <folder> 中的文件" (a link leading into the network's own
// folder, that of `networkPath`), "..., 它指向文件夹 <folder> 中的文件", "(它指向的文件还不存在)" for
// a dangling link; a file that is no link: "文件 <path> 在文件夹 <folder> 中".
std::string WhereItLeadsText(const std::string& path, const platform::DoorVerdict& verdict, const std::string& networkPath);

// Why `path` was not written by the operation `operationUtf8` ("导出"): it leads out of the folder
// chosen (GBK, a sentence naming the file, where it leads, and the folder chosen).
std::string OutOfChosenFolderText(const std::string& path, const platform::DoorVerdict& verdict,
                                  const std::string& networkPath, const char* operationUtf8);

// `written` as the user reads it (CWriteResult::DescribeForUser), a refusal of the door told as
// OutOfChosenFolderText (the file judged again as it is now).
std::string DescribeFailure(const CWriteResult& written, const std::string& networkPath, const char* operationUtf8);

}  // namespace chosen_folder

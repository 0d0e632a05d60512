#pragma once

#include <string>
#include <vector>

#include "session/ProjectFolders.h"
#include "session/SensorInputFiles.h"

// What the save of the network tells the user (GBK), in the sentences of session/NetworkSave.cpp
// that do not depend on where the save is in its course.
namespace session {

// The nodes a save removed, by the ids they had on the screen.
std::string RemovedNodesText(const std::vector<int>& ids);
// Why a save wrote nothing: the files that must follow the save's numbering and cannot.
std::string DescribeCannotFollow(const std::vector<CInputFileProblem>& files);
// The typed observations a save could not write, or kept out of another network's files, and the
// files beside the network it left as they were; empty when there are none.
std::string DescribeLeftOut(const std::vector<CInputFileProblem>& kept, const std::vector<std::string>& unwritten,
                            const std::vector<std::string>& othersKept);
// Why a save wrote nothing: the network file on disk is another save's, and the files that pair
// with its sensors and lane groups by position changed with it.
std::string DescribeNoLongerRead(const std::string& network, const std::vector<std::string>& files);
// Why a save wrote nothing: files that pair by position changed since the document read them, in a
// folder that holds another network's project too.
std::string DescribeWrittenBeside(const COtherProject& others, const std::vector<std::string>& files);
// Why a save wrote nothing: the input folder was set to another folder (系统参数设置) after the
// document read the network, and the files there that pair by position were never read with it:
// their values stand for another network's elements, which that folder's own project holds.
std::string DescribeReadElsewhere(const std::string& inputFolder, const COtherProject& others,
                                  const std::vector<std::string>& files);

}  // namespace session

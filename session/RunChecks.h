#pragma once

#include <string>
#include <utility>

class CDtaParams;

// The checks a run passes before it reads, writes or deletes any file: the folder the network
// file lies in (where dtaParam.dat is read or written), then, once the run parameters are read,
// the input, output and temporary folders and the parameters that only make sense together.
// Each check gives the refusal's message (GBK) or an empty text; a refused run runs nothing.
//
// The parameters' own ranges (each key on its own) are the reader's; these are the ones a reader
// cannot see: one key against another, and the folders on this machine.
namespace session {

struct CRunCheck {
  bool ok = true;
  std::string message;  // GBK; empty when ok

  static CRunCheck Pass() { return {}; }
  static CRunCheck Refuse(std::string message) { return {false, std::move(message)}; }
  explicit operator bool() const { return ok; }
};

// The network file's folder: "数据文件输入路径为空!" for a network never saved (empty path, or a
// path without a folder), a refusal naming the folder when it does not exist, or when it cannot
// be written and `mustWrite` (dtaParam.dat is missing and its defaults go there).
CRunCheck CheckNetworkFolder(const std::string& networkPath, bool mustWrite);

// The folders of the run parameters: the input folder empty or ending in a separator (the drive
// root or the file system's root) gives "数据文件输入路径为空!"; a missing input folder is refused
// by name. An output or temporary folder that is not set is refused as such; one that cannot be
// written, or is missing where it cannot be made (its parent is not a writable folder), by name. A
// missing one whose parent is a writable folder passes: CreateRunFolders makes it. A missing folder
// whose name in dtaParam.dat reads two ways is named under both (OtherReadingText).
CRunCheck CheckRunFolders(const CDtaParams& params);

// Makes the output and the temporary folder when they are missing, once every check has passed; a
// folder that cannot be made is refused with the system's reason.
CRunCheck CreateRunFolders(const CDtaParams& params);

// The files task `taskCode` writes or deletes (session/RunOutputs.h) against those it reads as
// observed data and against the network's own files (the network file `networkPath`, its
// signal.txt and GradeLengthPCE.dat): a run that would overwrite or delete one of these (the
// output folder is the input folder, which holds est_lg_flow.dat, the lane-group observations,
// under the name of an estimation output; the temporary folder is the network's, where the area
// signal optimisation writes its signal.txt) is refused with a message that names the file and
// how to give the run an output and a temporary folder of their own, after which every task runs.
// Whether the file exists does not matter: a run's output where a later run reads its
// observations would be taken for measured data, and one on the network's files would be saved
// as the network.
// An output or temporary folder that is another network's project folder, where the task writes or
// deletes a file, is refused too, naming the folder and one such file: the run would write over
// that project's inputs. A project's folder holds an input no run ever writes into an output or
// temporary folder (ProjectInputFiles: dtaParam.dat, demand.dat, varcov.dat ...), or a network file
// that is not `networkPath` (comments and blank lines may stand before its title); a folder of
// earlier outputs holds neither and passes. The input folder and the network file's folder are the
// run's own. So is a task that would replace or delete one of its files that exists without
// write permission (platform::IsWriteProtected, root's runs included), naming it; and one where
// something that is no regular file stands at a name it writes (its outputs, the path sets and the
// default link travel times of its preparation): a folder, a FIFO, a socket or a device, or a link
// to one (but a link the task removes at its start, itself), naming it and what it is; and one
// where the write door cannot tell where such a name really lies (platform::kPlaceUnknown: a real
// path longer than the system reads), naming it. Nothing is opened to look: a FIFO is never waited on.
CRunCheck CheckRunOutputs(const CDtaParams& params, int taskCode, const std::string& networkPath);

// Keys against each other: the run stops after it starts, the OD interval, the update and the
// advance interval are at least 1, the advance interval divides the update interval, the
// prediction horizon is not negative.
CRunCheck CheckRunParameters(const CDtaParams& params);

// Both of the above, folders first.
CRunCheck CheckRun(const CDtaParams& params);

}  // namespace session

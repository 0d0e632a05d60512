#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Folders.h"
#include "platform/WriteDoor.h"
#include "session/ProjectFolders.h"

class CDtaParams;

// How far a project reaches. The network's own folder, and every folder below it, is the project;
// what its files name beyond it (the input folder, the sensor flows' folder, the output and
// temporary folders of dtaParam.dat, the folder where a file of the project that is a symbolic link
// really lies) is written, recovered or swept only once the user has granted it. A grant covers
// exactly the folder granted (never one above or below it), is asked once at the open, and is
// remembered in the user's settings for the project it was given to: the network's folder by its
// real path and by what tells it from another folder put at that path later (session/
// ProjectGrants.h). The user's own "../IN" layout asks once; a received folder asks before anything
// happens, also where it was unpacked at the path of a project the user granted.
//
// A link is judged by where it leads and by the kind of file it is: the network file and signal.txt
// belong beside the network, so a link of either out of the network's folder is never covered by a
// grant, and a writer asks before it writes through it, every time.
namespace session {

// A folder outside the network's own that the project's files name.
struct CReachFolder {
  std::string folder;                // its real path (every link followed, "." and ".." resolved)
  std::vector<std::string> namedBy;  // GBK: what names it ("输入目录 (InputDirectory)", "speed.dat -> /x/speed.dat")
  bool granted = false;
  // False where its real path cannot be read (platform::RealPath): `folder` is then the path as
  // ShownPath gives it, and no grant can cover it (nothing is written or recovered there).
  bool placeKnown = true;
};

class CProjectReach {
 public:
  // Without a network file: no folder is the project's, nothing is reached.
  CProjectReach() = default;
  // The project of the network file at `networkPath` as its dtaParam.dat names it now, with the
  // grants the user's settings hold for its folder.
  explicit CProjectReach(const std::string& networkPath);
  CProjectReach(const std::string& networkPath, const CDtaParams& params);
  // The reach of a network in `networkFolder` as far as its grants go, without what its files name
  // (Named, ReachedFolders empty): for a writer that knows the folder alone.
  static CProjectReach OfFolder(const std::string& networkFolder);

  // The network's folder, as a real path; empty without a network file.
  const std::string& NetworkFolder() const { return networkFolder_; }
  // `folder` is the network's folder or lies below it (each taken as its real path).
  bool IsInside(const std::string& folder) const;
  // `folder` is inside, or the user granted it (exactly it) to this project.
  bool Reaches(const std::string& folder) const;

  // The folders outside the network's own that the project's files name, granted or not, in the
  // order found (input, sensor flows, links, output, temporary).
  const std::vector<CReachFolder>& Named() const { return named_; }
  // The network file and signal.txt, where they are links out of the network's folder: never
  // covered by a grant.
  const std::vector<COutsideTarget>& LinksBeside() const { return linksBeside_; }
  // Every folder the project's files name that it reaches, the network's first (as the files name
  // them, each once): where the open recovers interrupted saves and where writers lock.
  const std::vector<std::string>& ReachedFolders() const { return reached_; }
  // The named folders it does not reach (real paths).
  std::vector<std::string> UngrantedFolders() const;

  // The open's one question, before anything outside the network's folder is looked at: the
  // folders not yet granted, each with what names it; 否 is the default. 是 grants them all and
  // remembers it. True when nothing is left ungranted.
  bool AskAtOpen();
  // The folders (real paths) granted to this project from now on, remembered in the user's
  // settings (for the process alone where there are none) for this project's folder as it is now.
  void Grant(const std::vector<std::string>& folders);

  // The files of `paths` a writer may not write without asking: those whose real file (every link
  // followed) lies in a folder the project does not reach (or that are links lying in such a folder:
  // `folder` is then the link's), and those of `besideNetwork` (the network
  // file, signal.txt) whose real file lies out of the network's folder (never grantable). A file
  // whose folder is not there is none of these (nothing can be written there; the commit tells).
  // A file whose real path, or its folder's, cannot be read is one too, with `real` and `folder`
  // empty and not grantable: the door refuses it (kPlaceUnknown), and no question can change that.
  std::vector<COutsideTarget> Unreached(const std::vector<std::string>& paths,
                                        const std::vector<std::string>& besideNetwork = {}) const;

  // The names of the files of a project that a save may write, for `networkPath` as `params` name
  // them: the network file opened and the one dtaParam.dat names, signal.txt, the run inputs and
  // the files the runs write beside them.
  static std::set<std::string, std::less<>> FileNames(const std::string& networkPath, const CDtaParams& params);

 private:
  void Derive(const std::string& networkPath, const CDtaParams& params);
  void LoadGrants();
  void Name(const std::string& folder, std::string namedBy);

  std::string networkFolder_;
  std::set<std::string> grants_;  // real paths of the folders granted
  std::vector<CReachFolder> named_;
  std::vector<COutsideTarget> linksBeside_;
  std::vector<std::string> derived_;  // every folder named, inside or not, as named
  std::vector<std::string> reached_;
};

// What the project of the network file at `networkPath` reaches, as the write door asks it
// (platform/WriteDoor.h) for an operation of that project: its folder and below it, and the folders
// the user granted it. A grant made later, by any question of any writer, counts from then on;
// nothing a file of the project names widens it. Null for an empty path (a network never saved: no
// project).
std::shared_ptr<const platform::IWriteReach> WriteReachOf(const std::string& networkPath);
// The same for a writer that knows the project by its folder alone.
std::shared_ptr<const platform::IWriteReach> WriteReachOfFolder(const std::string& networkFolder);

// Paths as messages show them and as they really lie (platform/Folders.h).
using platform::RealPath;
using platform::ShownPath;

// A writer that can ask (a sheet, the run parameters) asks before it writes `targets` (Unreached),
// naming each with the folder it lies in; 否 is the default. 是 grants their folders to `reach`'s
// project (remembered) and writes; true on 是. Among them a file whose real path cannot be read
// asks nothing: false (UnreachedKeptText says why).
bool AskReaching(CProjectReach& reach, const std::vector<COutsideTarget>& targets);
// What a writer that kept `targets` as they are says (GBK), with what the user can do; `canAsk`
// false for one that cannot ask (a run's own files).
std::string UnreachedKeptText(const std::vector<COutsideTarget>& targets, bool canAsk = true);

}  // namespace session

#pragma once

#include <set>
#include <string>
#include <vector>

// The grants the user gave, as the user's settings keep them: which folders outside a network's
// own the project of that network may write in (session/ProjectReach.h).
//
// A grant belongs to the project it was given to, not to a path: it names the network's folder by
// its real path and by what tells that folder from another put at its path later
// (platform::FolderIdentity: device, inode, generation, birth time), read from the file system, never
// from anything the folder holds. The user's own project renamed, removed and then a received copy
// (or any other folder) unpacked or made at its path is asked about again; the user's project
// opened again as it was is not, nor is it once moved away and back within its file system (a
// rename keeps the folder's inode and birth time: it is the same folder). Copied back whole, or
// moved to another file system and back (which copies it), it is a new folder and asked about again.
//
// Layout: the key `kGrantsKey`, one value per network folder and folder granted. The value's name is
// "g" and 16 hexadecimal digits, an FNV-1a hash of the two real paths ("<network>\n<granted>"): the
// store matches names without regard to case, paths are not so, and granting the pair again (the
// folder made anew, a grant of an older layout) replaces the value. Its text is three lines:
//   <the network's folder, real path>
//   <the folder granted, real path>
//   <FolderIdentity of the network's folder when granted>
// A value whose name is not that of its text is another program's and is not taken; a value of two
// lines (the paths alone, as earlier versions kept them) names no project and is asked about once
// more, then replaced.
namespace session {

inline constexpr const char* kGrantsKey = "Software\\Corvane\\ProjectReach";

// The folders (real paths) granted to the project whose network folder is `networkFolder` (a real
// path), as far as that folder is still the one they were granted to; with those granted in this
// process where the settings could not keep them.
std::set<std::string> GrantedFolders(const std::string& networkFolder);

// Remembers `folders` (real paths) as granted to the project of `networkFolder`, in the user's
// settings at once (another window's open, or a crash, finds them there), else for this process
// alone. Nothing is remembered for a network folder that cannot be looked at.
void RememberGrants(const std::string& networkFolder, const std::vector<std::string>& folders);

}  // namespace session

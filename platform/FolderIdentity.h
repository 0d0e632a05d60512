#pragma once

#include <string>

// What tells a folder from another folder put at its path later (renamed in, unpacked, made anew):
// the device and inode it lies at, the inode's generation where the file system gives one (ext4:
// a random number drawn when the inode is allocated), and its birth time where the file system keeps
// one (statx STATX_BTIME). Nothing a folder holds decides it: a copy carries none of it.
//
// What it cannot tell apart: on a file system that gives neither a generation nor a birth time, a
// folder removed and another made at its path that gets the same inode number; on one with a
// birth time alone, the same within the file system's clock tick (milliseconds). A folder moved
// away and back is the same folder, and so is a folder whose files were replaced in place
// (unpacked into it): the folder itself was not made anew. The device number of a removable or
// network file system may change between mounts: its folders then count as new.
namespace platform {

// As text, "dev 8:1 ino 1234 gen 56789 born 1797508657.303632414" ("-" for what the file system
// does not give); empty when the folder cannot be looked at (missing, not a folder).
std::string FolderIdentity(const std::string& folder);

}  // namespace platform

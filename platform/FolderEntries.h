#pragma once

#include <string>
#include <vector>

// The names a folder holds, read with the system's own calls. A folder that cannot be opened or
// read is an error code the caller gets back; a refused allocation is a std::bad_alloc out of
// ReadFolder itself, with the folder closed, never one met inside a function that cannot let it
// pass (the C++ library builds each entry of its directory iterators inside such functions, where
// a refusal ends the program whatever catches above).
namespace platform {

struct FolderEntry {
  std::string name;
  // A regular file, symbolic links followed (a link to a file counts, a dangling one does not).
  bool regularFile = false;
  // The entry itself is a symbolic link.
  bool link = false;
};

// The entries of the folder at the stored path `folder` ("." and ".." left out), in the order the
// system lists them. False, with the system's error number in `error` when given, where the folder
// cannot be opened or read to its end; `entries` then holds what was read before. A listing that
// failed is no empty folder: every caller says what it could not look at.
[[nodiscard]] bool ReadFolder(const std::string& folder, std::vector<FolderEntry>& entries, int* error = nullptr);

// The names of the regular files (links to one included) of `folder`, sorted byte by byte, into
// `names`. False, with the system's error number in `error` when given, where the folder cannot be
// opened or read to its end: `names` then holds none.
[[nodiscard]] bool SortedFileNames(const std::string& folder, std::vector<std::string>& names, int* error = nullptr);

}  // namespace platform

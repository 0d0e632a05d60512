#pragma once

// What a folder holds, file by file, to tell which files a test's work changed. Header-only:
// standard library and the tests' file helpers.

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/TempFiles.h"

namespace test_snapshot {

// Relative name -> bytes; a link as "-> " and what it names.
using FolderBytes = std::map<std::string, std::string>;

// Every file below `root` with its bytes (links as what they name), the folder `skip` left out.
inline FolderBytes Snapshot(const std::filesystem::path& root, const std::filesystem::path& skip = {}) {
  namespace fs = std::filesystem;
  FolderBytes bytes;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!skip.empty() && it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = it->path().lexically_relative(root).generic_string();
    if (it->is_symlink()) bytes[name] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) bytes[name] = test_files::ReadBytes(it->path());
  }
  return bytes;
}

// The names of the files that differ between two snapshots (" name", " name (gone)"); empty when none.
inline std::string Differ(const FolderBytes& before, const FolderBytes& after) {
  std::string text;
  for (const auto& [name, bytes] : after)
    if (before.count(name) == 0 || before.at(name) != bytes) text += " " + name;
  for (const auto& [name, bytes] : before)
    if (after.count(name) == 0) text += " " + name + " (gone)";
  return text;
}

}  // namespace test_snapshot

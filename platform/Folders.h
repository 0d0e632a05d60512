#pragma once

#include <string>

// What a run needs to know of its folders before it touches a file in them. Paths may be stored
// Windows style (see Path.h).
namespace platform {

// True when the path names an existing folder.
bool FolderExists(const std::string& path);
// True when the path names an existing folder in which this process may create files.
bool FolderWritable(const std::string& path);

}  // namespace platform

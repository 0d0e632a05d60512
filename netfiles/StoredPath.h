#pragma once

#include <string>

// Paths as the system stores them (Windows style, see platform/Path.h), joined the way the files
// of a network are found: a companion file lies in the folder of the network file, and
// GradeLengthPCE.dat in the run's input folder.

// folder, a separator and name. The separator is a backslash, unless the folder's own last
// separator is a slash (a path of this platform), so that messages show paths as the user gave
// them. Just `name` when the folder is empty.
std::string JoinStoredPath(const std::string& folder, const std::string& name);

// The file `name` in the folder of `path` (the text before its last separator).
std::string CompanionFilePath(const std::string& path, const std::string& name);

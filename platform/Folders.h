#pragma once

#include <string>

// What a run needs to know of its folders before it touches a file in them. Paths may be stored
// Windows style (see Path.h).
namespace platform {

// True when the path names an existing folder.
bool FolderExists(const std::string& path);
// True when the path names an existing folder in which this process may create files.
bool FolderWritable(const std::string& path);
// Creates the folder `path` (its parent must exist); true when it exists afterwards. `error`, when
// given, receives the system's reason of a failure.
bool CreateFolder(const std::string& path, std::string* error = nullptr);
// True when the two paths name the same file, whether or not it exists yet: the same text once
// each is made absolute and its "." and ".." steps and symbolic links are resolved, or the same
// file on disk (a hard link).
bool SamePath(const std::string& a, const std::string& b);

// True when the system says there is no folder at `path`: nothing there (ENOENT), a step of it
// that is no folder (ENOTDIR), or something else than a folder at it. False for a folder, and where
// the system cannot tell (a path longer than it reads, a folder on the way it may not search).
bool FolderMissing(const std::string& path);

// `path` with every link followed and "." and ".." resolved, absolute, without a trailing
// separator (the part that does not exist yet as written, resolved lexically). Empty where the
// system cannot tell where it lies (a real path longer than it reads, PATH_MAX; a folder on the way
// it may not search; a loop of links): such a path lies within no folder (Within), no reach admits
// it, and the write door refuses it (kPlaceUnknown).
std::string RealPath(const std::string& path);
// A real path as a message names it (GBK): RealPath's text through NameText, or where it cannot be
// read, the path as PathText shows it and that its real path could not be read.
std::string RealPathText(const std::string& path);
// `path` as messages show it: absolute, its "." and ".." steps resolved as written ("P1/../P2"
// shows as ".../P2"), links not followed, without a trailing separator. Text for the user takes it
// through PathText or ShownPathText, which escape what would make the text lie.
std::string ShownPath(const std::string& path);
// `path` as a message (GBK text) names it: ShownPath's text as the user sees the name (NameText,
// TextCodec.h). Every message that names a path names it so; a bare name or a path already real
// (RealPath) goes through NameText alone.
std::string PathText(const std::string& path);
// `path` as text the window builds in UTF-8 (a log line, a field) names it: ShownPath's text with
// ShownName's escapes (TextCodec.h), so that a newline or U+202E in a name shows as what it is.
// ShownPath itself is a path, to compare and open; never shown as it is.
std::string ShownPathText(const std::string& path);
// The one rule of lying within: `real` is `outer` or lies below it, both real paths (RealPath),
// compared step by step ("/a/bc" is not within "/a/b").
bool Within(const std::string& real, const std::string& outer);

}  // namespace platform

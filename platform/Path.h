#pragma once

#include <string>
#include <string_view>

// Path text helpers. Paths stored in the system's files and parameters are Windows style
// ("C:\data\net", "..\input"); these helpers treat '\' and '/' alike so that engine code can
// keep working on such text. The file functions of this folder (TextFile.h, AtomicSave.h)
// pass every path through ToLocalPath, so callers need not convert before opening.
namespace platform {

inline constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// True for a path to be taken from some folder: not empty, and neither beginning with a separator
// nor with a drive ("output", "..\input"; not "/data", "\data" or "C:\data").
bool IsRelativePath(std::string_view path);
// Text before the last separator; empty when there is none ("C:\a\b.dat" -> "C:\a",
// "b.dat" -> "", "/b.dat" -> "").
std::string FolderOf(std::string_view path);
// The folder of the file `path` as a path that can be opened: FolderOf's text, "/" for a file
// directly in the root ("/a.dat"), "." for a bare name ("a.dat").
std::string FolderToOpen(std::string_view path);
// Text after the last separator; the whole text when there is none.
std::string FileNameOf(std::string_view path);
// The file or folder `name` in `folder`, with the folder's own kind of separator so that
// messages show paths as the user gave them: "C:\run" + "a.dat" -> "C:\run\a.dat",
// "/data/run" + "a.dat" -> "/data/run/a.dat"; '/' when the folder has no separator yet ("run" ->
// "run/a.dat"). No separator is added when the folder already ends in one, and `name` alone
// comes back when the folder is empty.
std::string JoinPath(std::string_view folder, std::string_view name);
// The file `name` in the folder of the file `path` (its text up to and including the last
// separator): "C:\net\a.dat" -> "C:\net\signal.txt", "/a.dat" -> "/signal.txt", "a.dat" ->
// "signal.txt".
std::string PathBeside(std::string_view path, std::string_view name);
// A stored path made usable here: every '\' becomes '/', and a leading drive letter
// ("C:") is dropped, so "C:\data\net" -> "/data/net" and "..\input" -> "../input".
std::string ToLocalPath(std::string_view storedPath);

}  // namespace platform

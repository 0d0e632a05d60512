#pragma once

#include <string>
#include <vector>

// Another network's project in a folder a writer of the files beside a network edits
// (session::CProjectFiles), and the lines that name files outside what a project reaches.
namespace session {

// Whether the file at `path` begins as a network file does: its title section is the first token,
// after what the readers' shared lexical layer skips (blanks and line ends; "!", "#", "%" and "//"
// comments to the line end; "/*" to the first "*/"), and a UTF-8 byte order mark an editor may
// have put first. Reads up to that token only: an output of a city's run holds hundreds of
// megabytes, and its first token is a number.
bool BeginsAsNetworkFile(const std::string& path);

// The files in `folder` that show it holds the project of another network than those of `own` (the
// network files of the document: the one it saves, the one it was read from): every network file
// there but those (BeginsAsNetworkFile, among the names a network file takes, *.dat and *.txt),
// and its dtaParam.dat when `folder` is not the folder of one of `own` (run parameters lie beside
// the network file they are for). In name order; empty when there is none, or when `own` names no
// file (a network never saved: whose the files are cannot be told).
std::vector<std::string> OtherProjectFilesIn(const std::string& folder, const std::vector<std::string>& own);

// A file a writer would write outside what the project reaches (session/ProjectReach.h): through
// a symbolic link, or in a folder named in a file that the user has not granted.
struct COutsideTarget {
  std::string path;    // as the writer names it
  std::string real;    // the file it would write, every link followed, as a real path
  std::string folder;  // the real file's folder: what a grant covers
  // False for the network file and signal.txt led out of the network's folder, which belong beside
  // the network: no grant covers them.
  bool grantable = true;
};

// One line per target, "path -> real" for a link, the path alone otherwise (GBK; for a question or
// a message naming them).
std::string OutsideTargetLines(const std::vector<COutsideTarget>& targets);

// A writer asks before it edits `files` of `folder`, which holds another network's project
// (`others`, OtherProjectFilesIn), naming both; 否 is the default. True on 是.
bool AskEditingBeside(const std::string& folder, const std::vector<std::string>& others,
                      const std::vector<std::string>& files);

}  // namespace session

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

// What shows that a folder holds another network's project: the files there that show it, or, where
// the folder's files could not be listed, why not (whose the folder is cannot be told then, and a
// writer asks as it asks about another network's, saying so).
struct COtherProject {
  std::string folder;               // as given
  std::vector<std::string> files;   // in name order
  int unlisted = 0;                 // the errno value of a listing that failed; 0: listed
  bool Shown() const { return !files.empty() || unlisted != 0; }
  // For a message (GBK): each file on a line of its own, or the folder and why its files could not
  // be listed; every line after a line break.
  std::string Lines() const;
};

// The files in `folder` that show it holds the project of another network than those of `own` (the
// network files of the document: the one it saves, the one it was read from): every network file
// there but those (BeginsAsNetworkFile, among the names a network file takes, *.dat and *.txt),
// and its dtaParam.dat when `folder` is not the folder of one of `own` (run parameters lie beside
// the network file they are for). None when there is none, or when `own` names no file (a network
// never saved: whose the files are cannot be told); `unlisted` where the folder's files could not
// be listed.
COtherProject OtherProjectFilesIn(const std::string& folder, const std::vector<std::string>& own);

// A file a writer would write outside what the project reaches (session/ProjectReach.h): through
// a symbolic link, or in a folder named in a file that the user has not granted.
struct COutsideTarget {
  std::string path;    // as the writer names it
  std::string real;    // the file it would write, every link followed, as a real path; empty where
                       // that cannot be read (the door refuses it: no grant can cover it)
  std::string folder;  // the real file's folder: what a grant covers (empty with `real`)
  // False for the network file and signal.txt led out of the network's folder, which belong beside
  // the network: no grant covers them.
  bool grantable = true;
};

// One line per target, "path -> real" for a link, the path alone otherwise, the path and that its
// real path cannot be read for one whose cannot (GBK; for a question or a message naming them).
std::string OutsideTargetLines(const std::vector<COutsideTarget>& targets);

// A writer asks before it edits `files` of `folder`, which holds another network's project, or
// whose files could not be listed (`others`, OtherProjectFilesIn), naming both; 否 is the default.
// True on 是, and where nothing is shown.
bool AskEditingBeside(const std::string& folder, const COtherProject& others, const std::vector<std::string>& files);

}  // namespace session

#pragma once

#include <string>
#include <vector>

// What lies in a project's folders and what lies outside them, for the writers of the files beside
// a network (session::CProjectFiles): a file written through a symbolic link out of the folders,
// and another network's project in a folder a save edits.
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

// A file a writer would write through a symbolic link (or a folder named in a file) to a file
// outside the project's folders: the path as the writer names it, and the file it would write.
struct COutsideTarget {
  std::string path;
  std::string real;
};

// Those of `paths` whose file, every link followed (platform::SaveTargetOf) and its folder
// resolved, lies neither in one of `folders` (the project's: the network file's folder and its
// input folders) nor below one; each with the file it leads to, as an absolute path. A link that
// leads to a file inside them is written through: it is none of these; nor is a file whose folder
// is not there (nothing can be written into it, which the commit tells).
std::vector<COutsideTarget> OutsideTargets(const std::vector<std::string>& paths, const std::vector<std::string>& folders);

// One line per target, "path -> real" (GBK; for a question or a message naming them).
std::string OutsideTargetLines(const std::vector<COutsideTarget>& targets);

// A writer of files that go together asks before it writes through links out of the project's
// folders (`targets`), naming the files they lead to; 否 is the default. True on 是.
bool AskWritingOutside(const std::vector<COutsideTarget>& targets);
// What a writer that keeps them as they are says (GBK), or one that cannot ask (a run's): the
// files named, left as they are.
std::string OutsideKeptText(const std::vector<COutsideTarget>& targets);

// A writer asks before it edits `files` of `folder`, which holds another network's project
// (`others`, OtherProjectFilesIn), naming both; 否 is the default. True on 是.
bool AskEditingBeside(const std::string& folder, const std::vector<std::string>& others,
                      const std::vector<std::string>& files);

}  // namespace session

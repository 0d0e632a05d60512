#include <charconv>

#include "CPathFileLexer.hpp"
#include "CPathFileParser.hpp"
#include "core/RunFeedback.h"
#include "dtainput/InputFileReader.h"
#include "netfiles/ReadProblemLog.h"
#include "paths/PathTable.h"
#include "platform/AtomicSave.h"

namespace {
void AppendInt(std::string& text, int value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}
}  // namespace

std::string CPathTable::WriteHeader() const {
  return "# Destination ID\n# {\n# \t{(NextLink NextPath)}\n# }\n\n";
}

void CPathTable::WritePathSetLine(std::string& text, int d, int l) const {
  text += "\t{";
  const CDestinationPaths* paths = FindDestination(d);
  const int n = paths == nullptr ? 0 : paths->GetSetSize(l);
  for (int k = 0; k < n; ++k) {
    const CPathPair& p = *paths->FindPair(l, k);
    if (k > 0) text += '\t';
    text += '(';
    AppendInt(text, p.nextLink);
    text += '\t';
    AppendInt(text, p.nextPath);
    text += ')';
  }
  text += '}';
}

void CPathTable::AppendDestinationBlock(std::string& text, const CDestinationPaths& paths) const {
  const int d = paths.GetDestination();
  AppendInt(text, d);
  text += "\n{\n";
  for (int l = 0; l < paths.GetLinkCount(); ++l) {
    WritePathSetLine(text, d, l);
    text += '\n';
  }
  text += "}\n\n";
}

std::string CPathTable::FormatPathFile() const {
  std::string text = WriteHeader();
  for (const auto& paths : destinations_) AppendDestinationBlock(text, *paths);
  return text;
}

bool CPathTable::WritePathFile(const std::string& path) const {
  // A city network's file runs to hundreds of megabytes: written a destination at a time.
  platform::AtomicSave save;
  platform::TextFileWriter& out = save.Open(path);
  out.Write(WriteHeader());
  std::string block;
  for (const auto& paths : destinations_) {
    block.clear();
    AppendDestinationBlock(block, *paths);
    out.Write(block);
  }
  return save.Commit();
}

CReadResult CPathTable::ReadPathFile(const std::string& path) {
  Clear();
  bool returned = false;
  bool stopped = false;
  CReadResult result = ReadInputFile<CPathFileLexer, CPathFileParser>(path, [&](CPathFileParser& parser) {
    parser.SetTarget(this);
    try {
      parser.ParsePathFile();
      returned = true;
    } catch (const ReadStopped&) {
      stopped = true;
    }
  });
  // A cancelled read leaves the table as far as it came: the run is over.
  if (stopped) return result;
  if (returned) FillFromFile();

  // A file left from another network (or edited by hand) would send packets along links that do
  // not follow each other, or read past a path set.
  for (const auto& paths : destinations_) {
    const std::string problem = ValidateDestination(*paths);
    if (problem.empty()) continue;
    LogReadProblem(result.problems,
                   {path, 0, 0, "the paths do not fit the network (" + problem + "): they are generated again"});
    Clear();
    GenerateAll();
    break;
  }
  return result;
}

bool CPathTable::IsReadStopped() const { return ShouldStop(feedback_); }

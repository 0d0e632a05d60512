#include <charconv>

#include "CPathFileLexer.hpp"
#include "CPathFileParser.hpp"
#include "core/RunFeedback.h"
#include "dtainput/InputFileReader.h"
#include "netfiles/ReadProblemLog.h"
#include "paths/PathTable.h"
#include "platform/TextFile.h"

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

void CPathTable::WritePathText(platform::TextFileWriter& out) const {
  out.Write(WriteHeader());
  std::string block;
  for (const auto& paths : destinations_) {
    block.clear();
    AppendDestinationBlock(block, *paths);
    out.Write(block);
  }
}

void CPathTable::AddDestinationFromFile(std::unique_ptr<CDestinationPaths> paths, int line,
                                       const std::vector<int>& setLines) {
  const int d = paths->GetDestination();
  int link = -1;
  std::string problem = ValidateDestination(*paths, &link);
  SetDestinationPaths(std::move(paths));
  if (problem.empty()) {
    fileMismatches_.erase(d);
    return;
  }
  // A link beyond the file's sets (too few of them) is told at the destination's id.
  const bool known = link >= 0 && static_cast<std::size_t>(link) < setLines.size();
  fileMismatches_[d] = FileMismatch{known ? setLines[static_cast<std::size_t>(link)] : line, std::move(problem)};
}

CReadResult CPathTable::ReadPathFile(const std::string& path) {
  Clear();
  fileMismatches_.clear();
  regeneratedForFile_ = false;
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
  if (fileMismatches_.empty()) return result;

  // A file left from another network (or edited by hand) would send packets along links that do
  // not follow each other, or read past a path set. The first place it stops fitting is told; the
  // sets are generated again, for the caller to write in its place (keeping the user's file).
  FileMismatch mismatch = fileMismatches_.begin()->second;
  for (const auto& [d, m] : fileMismatches_)
    if (m.line < mismatch.line) mismatch = m;
  fileMismatches_.clear();
  // 路径与路网不符, 路径已重新生成 (<problem>)
  const std::string reason = "\xC2\xB7\xBE\xB6\xD3\xEB\xC2\xB7\xCD\xF8\xB2\xBB\xB7\xFB, \xC2\xB7\xBE\xB6\xD2\xD1"
                             "\xD6\xD8\xD0\xC2\xC9\xFA\xB3\xC9 (" + mismatch.problem + ")";
  LogReadProblem(result.problems,
                 {path, mismatch.line, 0,
                  "the paths do not fit the network (" + mismatch.problem + "): they are generated again",
                  CReadProblem::Kind::kContent, reason});
  if (result.status == ReadStatus::Whole) result.status = ReadStatus::Recovered;
  Clear();
  GenerateAll();
  regeneratedForFile_ = true;
  return result;
}

bool CPathTable::IsReadStopped() const { return ShouldStop(feedback_); }

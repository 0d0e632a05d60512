#include "session/SensorInputFiles.h"

#include <algorithm>
#include <vector>

#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "platform/AtomicSave.h"
#include "platform/TextFile.h"

namespace session {

bool CPositionRenumbering::IsIdentity() const {
  if (!map) return true;
  for (int i = 0; i < oldCount; ++i)
    if (map(i) != i) return false;
  return true;
}

namespace {

// The values of one block at their new positions. The block gets no longer than its last value
// that stays: a file that observes only the first sensors must not gain zero counts for the rest.
std::vector<double> Moved(const std::vector<double>& values, const CPositionRenumbering& r) {
  std::vector<double> moved;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int j = r.map(static_cast<int>(i));
    if (j < 0) continue;
    const std::size_t at = static_cast<std::size_t>(j);
    if (moved.size() <= at) moved.resize(at + 1, 0.0);
    moved[at] = values[i];
  }
  return moved;
}

void NotRewritten(CWriteResult& result, const std::string& path, const std::string& why) {
  result.ok = false;
  result.problems.push_back({path, why});
}

void RenumberObservations(const std::string& path, ObservationValue conversion, const CPositionRenumbering& r,
                          CWriteResult& result) {
  if (path.empty() || !platform::FileExists(path)) return;
  CObservationMap map;
  CObservationIndex index;
  const CReadResult read = ReadObservationFile(path, conversion, 0, true, map, index);
  if (!read.IsWhole()) {
    // Rewriting what could be read would drop the rest of the file.
    NotRewritten(result, path,
                 read.problems.empty() ? std::string("the file could not be read whole")
                                       : "the file could not be read whole: " + read.problems.front().message);
    return;
  }
  for (auto& [interval, values] : map) values = Moved(values, r);
  MergeWriteResult(result, WriteObservationFile(path, conversion, map));
}

// Splits at spaces and tabs, as the estimator reads the file.
struct Token {
  std::size_t begin;
  std::size_t end;
};

std::vector<Token> Tokens(const std::string& line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t begin = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > begin) tokens.push_back({begin, i});
  }
  return tokens;
}

}  // namespace

std::string RenumberVariancesText(const std::string& text, const CPositionRenumbering& sensors) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  const bool lastLineEnds = !text.empty() && text.back() == '\n';

  // The sensor variances as written, by old position.
  std::vector<std::string> old;
  for (const std::string& line : lines) {
    for (const Token& t : Tokens(line)) {
      if (static_cast<int>(old.size()) >= sensors.oldCount) break;
      old.push_back(line.substr(t.begin, t.end - t.begin));
    }
  }
  // A file holding every sensor's variance gets one for every sensor now; a shorter one (which
  // leaves the rest at 0 and holds no OD variance) only as far as its values reach.
  const bool complete = static_cast<int>(old.size()) >= sensors.oldCount;
  std::vector<std::string> now(complete ? static_cast<std::size_t>(std::max(sensors.newCount, 0)) : 0,
                               std::string("1"));
  for (std::size_t i = 0; i < old.size(); ++i) {
    const int j = sensors.map(static_cast<int>(i));
    if (j < 0) continue;
    const std::size_t at = static_cast<std::size_t>(j);
    if (now.size() <= at) now.resize(at + 1, complete ? std::string("1") : std::string("0"));
    now[at] = old[i];
  }

  std::string out;
  int seen = 0;            // old sensor variances passed
  std::size_t placed = 0;  // new ones written
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::vector<Token> tokens = Tokens(line);
    const bool holdsSensors = seen < static_cast<int>(old.size()) && !tokens.empty();
    if (!holdsSensors) {
      out += line;
    } else {
      const std::size_t firstGap = tokens.size() > 1 ? tokens[0].end : std::string::npos;
      const char separator = firstGap != std::string::npos ? line[firstGap] : ' ';
      std::vector<std::string> kept;
      for (const Token& t : tokens) {
        if (seen < static_cast<int>(old.size())) {
          if (placed < now.size()) kept.push_back(now[placed++]);
          ++seen;
          // The sensors added follow the last old one.
          if (seen == static_cast<int>(old.size()))
            while (placed < now.size()) kept.push_back(now[placed++]);
        } else {
          kept.push_back(line.substr(t.begin, t.end - t.begin));
        }
      }
      out += line.substr(0, tokens.front().begin);  // the indent as written
      for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k > 0) out += separator;
        out += kept[k];
      }
      // What follows the last number (a trailing blank) stays.
      out += line.substr(tokens.back().end);
    }
    if (n + 1 < lines.size() || lastLineEnds) out += '\n';
  }
  return out;
}

CWriteResult RenumberPositionalInputs(const CDtaParams& params, const CPositionRenumbering& sensors,
                                      const CPositionRenumbering& laneGroups, bool skipFlowsAndSpeeds) {
  CWriteResult result;
  if (!sensors.IsIdentity()) {
    if (!skipFlowsAndSpeeds) {
      RenumberObservations(params.InputPath(params.SensorsFile), ObservationValue::WholeCount, sensors, result);
      RenumberObservations(params.InputPath("speed.dat"), ObservationValue::Real, sensors, result);
    }
    const std::string variances = params.InputPath("varcov.dat");
    if (!variances.empty() && platform::FileExists(variances)) {
      std::string text;
      if (!platform::ReadWholeFile(variances, text)) {
        NotRewritten(result, variances, "the file could not be read");
      } else {
        platform::AtomicSave save;
        save.Open(variances).Write(RenumberVariancesText(text, sensors));
        MergeWriteResult(result, CommitSave(save));
      }
    }
  }
  if (!laneGroups.IsIdentity())
    RenumberObservations(params.InputPath("est_lg_flow.dat"), ObservationValue::WholeCount, laneGroups, result);
  return result;
}

}  // namespace session

#include "dtainput/VarianceFileText.h"

#include <algorithm>
#include <utility>

#include "core/TextTokens.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

}  // namespace

CVarianceFileText::CVarianceFileText() : CVarianceFileText(std::string()) {}

CVarianceFileText::CVarianceFileText(std::string text) : edit_(CSpanEdit::Owning(std::move(text))) {
  tokens_.Split(Original());
}

bool CVarianceFileText::Read(const std::string& path) {
  std::string text;
  const bool read = platform::ReadWholeFile(path, text);
  *this = CVarianceFileText(read ? std::move(text) : std::string());
  return read;
}

void CVarianceFileText::TakeEdits() {
  if (edit_.IsEmpty()) return;
  CVarianceFileText edited(edit_.Text());
  edited.editedBefore_ = true;
  *this = std::move(edited);
}

bool CVarianceFileText::FollowSensors(const std::vector<int>& positions, int sensorCount, Problem& problem) {
  TakeEdits();
  const std::string_view text = Original();
  const std::vector<text_lines::CBlankTokens::Token>& tokens = tokens_.tokens;

  // The sensor variances the file was written for: its first numbers.
  const std::size_t oldCount = positions.size();
  const std::size_t slots = std::min(oldCount, tokens.size());
  for (std::size_t i = 0; i < slots; ++i) {
    double value = 0.0;
    if (!ReadFiniteNumber(tokens_.TextOf(text, i), value)) {
      problem = {static_cast<int>(tokens_.lineOfToken[i] + 1),
                 text_lines::NotANumberText(tokens_.TextOf(text, i)) + Gbk(", 其后的方差属于哪个检测器无法判断")};
      return false;
    }
  }

  // The variances by the sensors' ids now. A file holding every sensor's variance gets one for
  // every sensor; a shorter one (which leaves the rest at 0 and holds no OD variance) only as far
  // as its values reach.
  const bool complete = slots >= oldCount;
  std::vector<std::string_view> now(complete ? static_cast<std::size_t>(std::max(sensorCount, 0)) : 0,
                                    std::string_view("1"));
  for (std::size_t i = 0; i < slots; ++i) {
    const int j = positions[i];
    if (j < 0) continue;
    const std::size_t at = static_cast<std::size_t>(j);
    if (now.size() <= at) now.resize(at + 1, complete ? std::string_view("1") : std::string_view("0"));
    now[at] = tokens_.TextOf(text, i);
  }

  // The surviving slots take the variances in order, the slots of sensors that went are dropped,
  // and the rest follow the last slot (before the first number of the file when there is none).
  // Each slot's text as it is to be written (none for a dropped one).
  std::vector<std::string_view> written(slots);
  std::size_t next = 0;
  for (std::size_t i = 0; i < slots; ++i)
    if (positions[i] >= 0) written[i] = now[next++];
  const std::size_t restFrom = std::min(next, now.size());
  const bool hasRest = restFrom < now.size();
  if (tokens.empty()) return true;  // nothing to follow, nowhere to put a variance
  // The lines that change: those of the slots, and of the first number when the rest goes before it.
  std::size_t lastLine = slots > 0 ? tokens_.lineOfToken[slots - 1] : tokens_.lineOfToken[0];
  for (std::size_t l = slots > 0 ? tokens_.lineOfToken[0] : lastLine; l <= lastLine; ++l) {
    const text_lines::CBlankTokens::Line& line = tokens_.lines[l];
    if (line.GetTokenCount() == 0) continue;
    // The line's numbers as they are to be written.
    std::vector<std::string_view> kept;
    for (std::size_t t = line.firstToken; t < line.tokenEnd; ++t) {
      const bool slot = t < slots;
      if (hasRest && slots == 0 && t == 0) kept.insert(kept.end(), now.begin() + restFrom, now.end());
      if (!slot || positions[t] >= 0) kept.push_back(slot ? written[t] : tokens_.TextOf(text, t));
      if (hasRest && slots > 0 && t + 1 == slots) kept.insert(kept.end(), now.begin() + restFrom, now.end());
    }
    // Separators as they stood between the numbers, as far as there were as many.
    const auto gapBefore = [&](std::size_t t) { return tokens_.GapBefore(text, t); };
    const std::string_view separator = line.GetTokenCount() > 1 ? gapBefore(line.firstToken + 1) : " ";
    std::string numbers;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (k > 0) numbers += line.firstToken + k < line.tokenEnd ? gapBefore(line.firstToken + k) : separator;
      numbers += kept[k];
    }
    const std::size_t begin = tokens[line.firstToken].begin;
    const std::size_t end = tokens[line.tokenEnd - 1].end;
    if (text.substr(begin, end - begin) != numbers) edit_.Replace(begin, end, std::move(numbers));
  }
  return true;
}

bool CVarianceFileText::AppendPairVariances(int sensorCount, std::size_t pairCount, std::size_t added,
                                            Problem& problem) {
  TakeEdits();
  const std::string_view text = Original();
  const std::size_t count = tokens_.tokens.size();
  for (std::size_t t = 0; t < count; ++t) {
    double value = 0.0;
    if (ReadFiniteNumber(tokens_.TextOf(text, t), value)) continue;
    problem = {static_cast<int>(tokens_.lineOfToken[t] + 1),
               text_lines::NotANumberText(tokens_.TextOf(text, t)) + Gbk(", 其后的方差属于哪个检测器或OD对无法判断")};
    return false;
  }
  const std::size_t sensors = static_cast<std::size_t>(std::max(sensorCount, 0));
  if (count != sensors + pairCount) {
    problem = {count > 0 ? static_cast<int>(tokens_.lineOfToken.back() + 1) : 0,
               Gbk("共 ") + std::to_string(count) + Gbk(" 个数值, 而检测器有 ") + std::to_string(sensors) +
                   Gbk(" 个、OD对有 ") + std::to_string(pairCount) + Gbk(" 个 (应为 ") +
                   std::to_string(sensors + pairCount) + Gbk(" 个), 新OD对的方差无法排在各OD对的方差之后")};
    return false;
  }
  if (added == 0) return true;
  const std::string lineEnd = text_lines::LineEndOf(text);
  std::string values;
  if (count == 0) {
    // Nothing to follow: the variances on a line of their own at the end.
    if (!text.empty() && !text_lines::IsLineEnd(text.back())) values += lineEnd;
    for (std::size_t i = 0; i < added; ++i) values += i > 0 ? " 1" : "1";
    values += lineEnd;
    edit_.Insert(text.size(), std::move(values));
    return true;
  }
  const text_lines::CBlankTokens::Line& at = tokens_.lines[tokens_.lineOfToken.back()];
  if (at.GetTokenCount() > 1) {
    // On the line of the last ones, as they are separated there; before what the reader's split
    // leaves on the last number (a CR, a form feed).
    const std::string_view separator = tokens_.GapBefore(text, count - 1);
    const std::size_t end = tokens_.NumberEnd(text, count - 1);
    for (std::size_t i = 0; i < added; ++i) values.append(separator).append("1");
    edit_.Insert(end, std::move(values));
    return true;
  }
  // One number a line: a line each, ending as its line does.
  if (at.end == at.contentEnd) {
    for (std::size_t i = 0; i < added; ++i) values.append(lineEnd).append("1");
  } else {
    const std::string_view ownEnd = text.substr(at.contentEnd, at.end - at.contentEnd);
    for (std::size_t i = 0; i < added; ++i) values.append("1").append(ownEnd);
  }
  edit_.Insert(at.end, std::move(values));
  return true;
}

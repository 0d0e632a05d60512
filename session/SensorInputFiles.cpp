#include "session/SensorInputFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/ObservationFileText.h"
#include "netfiles/NumberText.h"
#include "netfiles/ReadResult.h"
#include "netfiles/WriteResult.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/ObservationTables.h"

namespace session {

namespace {

using Entries = CObservationTables::Entries;

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

std::string ElementWord(PositionalInput input) {
  return Gbk(CFiledPositions::OfLaneGroups(input) ? "车道组" : "检测器");
}

std::size_t Index(PositionalInput input) { return static_cast<std::size_t>(input); }

ObservationValue ConversionOf(PositionalInput input) {
  return input == PositionalInput::kSpeeds ? ObservationValue::Real : ObservationValue::WholeCount;
}

const Entries* TypedFor(PositionalInput input, const CObservationTables& typed) {
  if (input == PositionalInput::kSensorFlows) return &typed.EnteredSensorFlows;
  if (input == PositionalInput::kSpeeds) return &typed.EnteredSpeeds;
  return nullptr;
}

// The typed values by the ids the save gives their sensors (their list order).
Entries InSaveNumbering(const Entries& entries, const CTrafficNetwork& network) {
  std::unordered_map<int, int> ids;
  int k = 0;
  for (const CSensor& sensor : network.Sensors()) ids.emplace(sensor.id, k++);
  Entries numbered;
  for (const auto& [interval, values] : entries) {
    for (const auto& [id, value] : values) {
      const auto it = ids.find(id);
      if (it != ids.end()) numbered[interval][it->second] = value;
    }
  }
  return numbered;
}

std::string ClockText(long seconds) {
  const long s = ((seconds % 86400) + 86400) % 86400;
  return platform::FormatC("%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

// What the user can do about a file that cannot follow (GBK, a line of its own).
std::string Advice(const char* whatToDo) {
  // Appended piece by piece: GCC 12 misreports "literal" + string as an overlapping copy.
  std::string text(1, '\n');
  text.append(Gbk(whatToDo)).append(Gbk("(或删去该文件), 然后再保存。"));
  return text;
}

// How a typed value is written: a flow as the whole count a run takes from it, a speed in the
// fewest digits that read back as the same number (without an exponent, which the readers take
// only after a point).
std::string ValueText(double value, ObservationValue conversion) {
  // Never a value the readers stop at ("inf", "nan"): everything after it would be lost.
  value = FiniteForFile(value);
  if (conversion == ObservationValue::WholeCount) {
    const double whole = std::trunc(value);
    return whole == 0.0 ? std::string("0") : platform::FormatC("%.0f", whole);
  }
  char text[400];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return written.ec == std::errc() ? std::string(text, written.ptr) : platform::FormatC("%.17g", value);
}

// Every position the file was written for still holds its element: elements were only added.
bool AddsOnly(const std::vector<int>& positions) {
  for (std::size_t p = 0; p < positions.size(); ++p)
    if (positions[p] != static_cast<int>(p)) return false;
  return true;
}

// The greatest number of values of a block the reader reads of the file.
std::size_t LongestReadableBlock(const std::string& path, ObservationValue conversion) {
  CObservationMap map;
  CObservationIndex index;
  ReadObservationFile(path, conversion, 0, true, map, index);
  std::size_t longest = 0;
  for (const auto& [interval, values] : map) longest = std::max(longest, values.size());
  return longest;
}

// The observation file at `path` read into `file` (nothing when it does not exist) and, unless it
// is `aligned`, its values moved from the positions it was written for to the ids the elements
// will have (`positions`). False (and `problem`, with what to do) when it cannot be; `file` is
// then empty. An unreadable file that needs nothing (elements were only added, and it holds no
// values for them) is read as empty and leaves `needed` false.
bool LoadFollowed(const std::string& path, PositionalInput input, const std::vector<int>& positions, bool aligned,
                  bool typed, CObservationFileText& file, bool& needed, std::string& problem) {
  file = CObservationFileText();
  needed = true;
  const std::string word = ElementWord(input);
  if (!path.empty() && platform::FileExists(path)) {
    const CReadResult read = file.Read(path);
    if (!read.IsWhole()) {
      // Elements only added: the values keep their positions. As far as the file can be read it
      // holds none for the elements added, so it needs no change.
      if (!typed && AddsOnly(positions) && LongestReadableBlock(path, ConversionOf(input)) <= positions.size()) {
        needed = false;
        return true;
      }
      problem = read.problems.empty() ? path + Gbk(": 文件未能完整读取。") : ReadProblemText(read.problems.front());
      if (!aligned) problem += Advice("请改正该行");
      return false;
    }
  }
  if (aligned) return true;
  const std::size_t longest = file.GetLongestBlock();
  if (longest > positions.size()) {
    problem = path + Gbk(" 第 ") + std::to_string(file.LineOfPosition(positions.size())) + Gbk(" 行: 数据块中有 ") +
              std::to_string(longest) + Gbk(" 个数值, 多于该文件对应的 ") + std::to_string(positions.size()) +
              Gbk(" 个") + word + Gbk(", 多出的数值属于哪个") + word + Gbk("无法判断。") +
              Advice("请删去多出的数值");
    file = CObservationFileText();
    return false;
  }
  CObservationFileText::Gap gap;
  if (!file.MoveValues(positions, gap)) {
    // Where the value missing stands in the file as it is: the position that goes there.
    const auto from = std::find(positions.begin(), positions.end(), static_cast<int>(gap.position));
    const std::string which =
        from == positions.end()
            ? Gbk("保存后新增的") + word + " " + std::to_string(gap.position) + Gbk(" 没有数值")
            : Gbk("缺少位置 ") + std::to_string(from - positions.begin()) + Gbk(" 的数值");
    problem = path + Gbk(" 第 ") + std::to_string(file.LineOfBlock(gap.key)) + Gbk(" 行: ") + ClockText(gap.key) +
              Gbk(" 的数据块中") + which + Gbk(", 而保存后排在其后的") + word +
              Gbk("有数值; 文件按位置排列数据, 无法这样改写。") + Advice("请补齐该数据块的数值");
    file = CObservationFileText();
    return false;
  }
  return true;
}

// The typed values put into `file` (TypedValueTexts: the position of a value is the id the save
// gives its sensor). False (and `problem`) when one cannot go in; `file` may then hold some of them.
bool PutTyped(const std::string& path, const std::vector<CObservationValueText>& typed, CObservationFileText& file,
              std::string& problem) {
  CObservationFileText::Gap gap;
  for (const CObservationValueText& value : typed) {
    if (file.SetValue(value.key, value.position, value.text, gap)) continue;
    problem = path + Gbk(": 检测器 ") + std::to_string(value.position) + Gbk(" 在 ") + ClockText(value.key) +
              Gbk(" 输入的数据无法写入: 检测器 ") + std::to_string(gap.position) +
              Gbk(" 在该时段没有数据, 而文件按位置排列数据。");
    return false;
  }
  return true;
}

// The number a token of varcov.dat stands for, read as the estimator reads it: the whole token,
// one finite number.
bool IsNumber(std::string_view token) {
  while (!token.empty() && std::string_view(" \t\r\n\v\f").find(token.front()) != std::string_view::npos)
    token.remove_prefix(1);
  while (!token.empty() && std::string_view(" \t\r\n\v\f").find(token.back()) != std::string_view::npos)
    token.remove_suffix(1);
  if (token.empty()) return false;
  const std::string text(token);
  char* end = nullptr;
  const double value = platform::StrtodC(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && std::isfinite(value);
}

// A file the save would change that has no write permission: named, with what to do.
std::string ProtectedText(const std::string& path) {
  CWriteResult result;
  result.problems.push_back({path, "the file has no write permission", EACCES});
  return result.DescribeForUser() + Gbk("\n请去掉它的只读属性, 然后再保存。");
}

bool IsProtected(const std::string& path) { return platform::IsWriteProtected(platform::ToLocalPath(path)); }

}  // namespace

std::string InputPathOf(const CDtaParams& params, PositionalInput input) {
  switch (input) {
    case PositionalInput::kSensorFlows: return params.InputPath(params.SensorsFile);
    case PositionalInput::kSpeeds: return params.InputPath("speed.dat");
    case PositionalInput::kVariances: return params.InputPath("varcov.dat");
    case PositionalInput::kLaneGroupFlows: return params.InputPath("est_lg_flow.dat");
  }
  return {};
}

std::vector<CObservationValueText> TypedValueTexts(PositionalInput input, const Entries& typed,
                                                   const CTrafficNetwork& network) {
  const ObservationValue conversion = ConversionOf(input);
  std::vector<CObservationValueText> texts;
  for (const auto& [interval, values] : InSaveNumbering(typed, network)) {
    const long key = interval.GetStart().GetSecondsOfDay();
    for (const auto& [id, value] : values) texts.push_back({key, static_cast<std::size_t>(id), ValueText(value, conversion)});
  }
  return texts;
}

bool FollowVariancesText(const std::string& text, const std::vector<int>& positions, int sensorCount,
                         std::string& followed, std::string& problem) {
  struct Token {
    std::size_t begin;
    std::size_t end;
  };
  struct Line {
    std::size_t begin;
    std::size_t contentEnd;  // before the line end the reader takes off
    std::size_t end;         // after the line end
    std::vector<Token> tokens;
  };
  // The lines up to the last sensor variance's (or the first number's); what follows is not read.
  std::vector<Line> lines;
  std::size_t tokens = 0;
  std::size_t unread = 0;
  for (std::size_t start = 0; start < text.size() && (tokens == 0 || tokens < positions.size());) {
    const std::size_t lf = text.find('\n', start);
    Line line{start, lf == std::string::npos ? text.size() : lf, lf == std::string::npos ? text.size() : lf + 1, {}};
    if (lf != std::string::npos && line.contentEnd > start && text[line.contentEnd - 1] == '\r') --line.contentEnd;
    // Tokens split at blanks and tabs, as the estimator splits the line.
    for (std::size_t i = start; i < line.contentEnd;) {
      while (i < line.contentEnd && (text[i] == ' ' || text[i] == '\t')) ++i;
      const std::size_t b = i;
      while (i < line.contentEnd && text[i] != ' ' && text[i] != '\t') ++i;
      if (i > b) line.tokens.push_back({b, i});
    }
    tokens += line.tokens.size();
    lines.push_back(std::move(line));
    start = unread = lines.back().end;
  }

  // The sensor variances the file was written for: where they stand, and their texts.
  struct Slot {
    std::size_t line;
    std::size_t token;
  };
  const std::size_t oldCount = positions.size();
  std::vector<Slot> slots;
  for (std::size_t l = 0; l < lines.size() && slots.size() < oldCount; ++l) {
    for (std::size_t t = 0; t < lines[l].tokens.size() && slots.size() < oldCount; ++t) {
      const Token& token = lines[l].tokens[t];
      const std::string_view value(text.data() + token.begin, token.end - token.begin);
      if (!IsNumber(value)) {
        problem = Gbk(" 第 ") + std::to_string(l + 1) + Gbk(" 行: “") + std::string(value) +
                  Gbk("”不是数值, 其后的方差属于哪个检测器无法判断。");
        return false;
      }
      slots.push_back({l, t});
    }
  }
  const auto slotText = [&](const Slot& s) {
    const Token& token = lines[s.line].tokens[s.token];
    return text.substr(token.begin, token.end - token.begin);
  };

  // The variances by the sensors' ids now. A file holding every sensor's variance gets one for
  // every sensor; a shorter one (which leaves the rest at 0 and holds no OD variance) only as far
  // as its values reach.
  const bool complete = slots.size() >= oldCount;
  std::vector<std::string> now(complete ? static_cast<std::size_t>(std::max(sensorCount, 0)) : 0, std::string("1"));
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const int j = positions[i];
    if (j < 0) continue;
    const std::size_t at = static_cast<std::size_t>(j);
    if (now.size() <= at) now.resize(at + 1, complete ? std::string("1") : std::string("0"));
    now[at] = slotText(slots[i]);
  }

  // The surviving slots take the variances in order, the slots of sensors that went are dropped,
  // and the rest follow the last slot (before the first number of the file when there is none).
  struct Edit {
    bool drop = false;
    std::string text;
    std::vector<std::string> after;  // inserted after the token
    std::vector<std::string> before;
  };
  std::vector<std::vector<Edit>> edits(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l) {
    edits[l].resize(lines[l].tokens.size());
    for (std::size_t t = 0; t < lines[l].tokens.size(); ++t) {
      const Token& token = lines[l].tokens[t];
      edits[l][t].text = text.substr(token.begin, token.end - token.begin);
    }
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Edit& edit = edits[slots[i].line][slots[i].token];
    if (positions[i] < 0) {
      edit.drop = true;
    } else {
      edit.text = now[next++];
    }
  }
  std::vector<std::string> rest(now.begin() + static_cast<std::ptrdiff_t>(std::min(next, now.size())), now.end());
  if (!rest.empty()) {
    if (!slots.empty()) {
      edits[slots.back().line][slots.back().token].after = rest;
    } else {
      for (std::size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].tokens.empty()) continue;
        edits[l][0].before = rest;
        break;
      }
    }
  }

  followed.clear();
  followed.reserve(text.size() + 16 * rest.size());
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const Line& line = lines[l];
    bool changed = false;
    for (std::size_t t = 0; t < line.tokens.size(); ++t) {
      const Edit& edit = edits[l][t];
      changed = changed || edit.drop || !edit.after.empty() || !edit.before.empty() ||
                edit.text != text.substr(line.tokens[t].begin, line.tokens[t].end - line.tokens[t].begin);
    }
    if (!changed) {
      followed.append(text, line.begin, line.end - line.begin);
      continue;
    }
    // The line from its own pieces: its indent, each kept number after the blanks that stood
    // before it, what followed the last number, its line end.
    const auto gapBefore = [&](std::size_t t) {
      const std::size_t from = t == 0 ? line.begin : line.tokens[t - 1].end;
      return text.substr(from, line.tokens[t].begin - from);
    };
    const std::string separator = line.tokens.size() > 1 ? gapBefore(1) : std::string(" ");
    std::vector<std::string> kept;
    for (std::size_t t = 0; t < line.tokens.size(); ++t) {
      const Edit& edit = edits[l][t];
      for (const std::string& b : edit.before) kept.push_back(b);
      if (!edit.drop) kept.push_back(edit.text);
      for (const std::string& a : edit.after) kept.push_back(a);
    }
    followed += gapBefore(0);
    // Separators as they stood between the numbers, as far as there were as many.
    std::vector<std::string> gaps;
    for (std::size_t t = 1; t < line.tokens.size(); ++t) gaps.push_back(gapBefore(t));
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (k > 0) followed += k - 1 < gaps.size() ? gaps[k - 1] : separator;
      followed += kept[k];
    }
    followed.append(text, line.tokens.back().end, line.end - line.tokens.back().end);
  }
  followed.append(text, unread, std::string::npos);
  return true;
}


namespace {

// What the save does to the file of one positional input (see PlanPositionalSave), into `save`.
void PlanInput(PositionalInput input, const CDtaParams& params, const CTrafficNetwork& network,
               const CFiledPositions& after, const CObservationTables& typed, const std::array<bool, 4>& foreign,
               CPositionalSave& save) {
  const std::string path = InputPathOf(params, input);
  const Entries* entries = TypedFor(input, typed);
  const bool typedHere = entries != nullptr && !entries->empty();
  if (foreign[Index(input)]) {
    if (typedHere) save.typedKept.push_back(ForeignInputProblem(path));
    return;
  }
  const bool aligned = after.IsAligned(input, network);
  save.settled[Index(input)] = true;
  if ((aligned && !typedHere) || path.empty() || (!typedHere && !platform::FileExists(path))) return;
  // Nothing of a protected file is replaced behind the user's back: a file that must follow keeps
  // the whole save back, one that would only take typed values keeps them typed.
  if (IsProtected(path)) {
    if (!aligned) {
      save.cannotFollow.push_back({path, ProtectedText(path)});
    } else if (typedHere) {
      save.typedKept.push_back({path, ProtectedText(path)});
    }
    return;
  }
  const std::vector<int>& positions = after.Positions(input);
  std::string problem;
  if (input == PositionalInput::kVariances) {
    std::string text;
    std::string followed;
    if (!platform::ReadWholeFile(path, text)) {
      save.cannotFollow.push_back({path, path + Gbk(": 文件无法读取。")});
    } else if (!FollowVariancesText(text, positions, CFiledPositions::ElementCount(input, network), followed,
                                    problem)) {
      save.cannotFollow.push_back({path, path + problem + Advice("请改正该数值")});
    } else if (followed != text) {
      save.files.push_back({input, path, std::move(followed), true, false});
    }
    return;
  }
  CObservationFileText file;
  bool needed = true;
  if (!LoadFollowed(path, input, positions, aligned, typedHere, file, needed, problem)) {
    if (!aligned) {
      save.cannotFollow.push_back({path, problem});
    } else {
      save.typedKept.push_back({path, problem});
    }
    return;
  }
  if (!needed) return;
  bool typedIn = false;
  if (typedHere) {
    typedIn = PutTyped(path, TypedValueTexts(input, *entries, network), file, problem);
    if (!typedIn) {
      save.typedKept.push_back({path, problem});
      // The file still follows its elements, without them.
      if (aligned || !LoadFollowed(path, input, positions, aligned, false, file, needed, problem)) return;
    }
  }
  save.typedTaken[Index(input)] = typedIn;
  if (file.HasChanges()) save.files.push_back({input, path, file.Text(), !aligned, typedIn});
}

}  // namespace

CPositionalSave PlanPositionalSave(const CDtaParams& params, const CTrafficNetwork& network,
                                   const CFiledPositions& filed, const CObservationTables& typed,
                                   const std::array<bool, 4>& foreign) {
  const CFiledPositions after = filed.AfterSaveNumbering(network);
  // Each input planned on its own, the speeds on a thread of their own meanwhile: in a city
  // flow.dat and speed.dat are megabytes each, read, checked against the runs' reader and edited.
  // What they share (the network, the positions, the typed values) is only read.
  std::array<CPositionalSave, 4> plans;
  std::exception_ptr speedsFailed;
  std::thread speeds([&] {
    try {
      PlanInput(PositionalInput::kSpeeds, params, network, after, typed, foreign, plans[Index(PositionalInput::kSpeeds)]);
    } catch (...) {
      speedsFailed = std::current_exception();
    }
  });
  try {
    for (PositionalInput input : kPositionalInputs)
      if (input != PositionalInput::kSpeeds) PlanInput(input, params, network, after, typed, foreign, plans[Index(input)]);
  } catch (...) {
    speeds.join();
    throw;
  }
  speeds.join();
  if (speedsFailed) std::rethrow_exception(speedsFailed);
  // In the order of the inputs, as one after another would have made it.
  CPositionalSave save;
  for (PositionalInput input : kPositionalInputs) {
    CPositionalSave& plan = plans[Index(input)];
    for (CPositionalSave::File& file : plan.files) save.files.push_back(std::move(file));
    save.cannotFollow.insert(save.cannotFollow.end(), plan.cannotFollow.begin(), plan.cannotFollow.end());
    save.typedKept.insert(save.typedKept.end(), plan.typedKept.begin(), plan.typedKept.end());
    save.settled[Index(input)] = plan.settled[Index(input)];
    save.typedTaken[Index(input)] = plan.typedTaken[Index(input)];
  }
  return save;
}

CPositionalSave PlanTypedCarry(const CDtaParams& source, const CDtaParams& target, const CTrafficNetwork& network,
                               const CFiledPositions& filed, const CObservationTables& typed) {
  CPositionalSave save;
  const CFiledPositions after = filed.AfterSaveNumbering(network);
  for (PositionalInput input : {PositionalInput::kSensorFlows, PositionalInput::kSpeeds}) {
    const Entries* entries = TypedFor(input, typed);
    const std::string path = InputPathOf(target, input);
    if (entries->empty() || path.empty()) continue;
    if (IsProtected(path)) {
      save.typedKept.push_back({path, ProtectedText(path)});
      continue;
    }
    CObservationFileText file;
    bool needed = true;
    std::string problem;
    if (LoadFollowed(InputPathOf(source, input), input, after.Positions(input), after.IsAligned(input, network), true,
                     file, needed, problem) &&
        PutTyped(path, TypedValueTexts(input, *entries, network), file, problem)) {
      save.files.push_back({input, path, file.Text(), false, true});
      save.typedTaken[Index(input)] = true;
    } else {
      save.typedKept.push_back({path, problem});
    }
  }
  return save;
}

std::vector<CInputFileProblem> FinishPositionalSave(const CPositionalSave& save, const CTrafficNetwork& network,
                                                    CFiledPositions& filed, CObservationTables& typed) {
  std::vector<CInputFileProblem> kept = save.typedKept;
  const std::array<bool, 4>& taken = save.typedTaken;
  if (taken[Index(PositionalInput::kSensorFlows)]) typed.EnteredSensorFlows.clear();
  if (taken[Index(PositionalInput::kSpeeds)]) typed.EnteredSpeeds.clear();
  for (PositionalInput input : kPositionalInputs)
    if (save.settled[Index(input)]) filed.NoteAligned(input, network);
  return kept;
}

CInputFileProblem ForeignInputProblem(const std::string& path) {
  return {path, path + Gbk(": 该文件属于另一个路网(另存为时选择了保留它), 输入的检测数据没有写入。"), true};
}

std::vector<CInputFileProblem> MisalignedInputs(const CDtaParams& params, const CTrafficNetwork& network,
                                                const CFiledPositions& filed, const std::array<bool, 4>& foreign) {
  std::vector<CInputFileProblem> misaligned;
  for (PositionalInput input : kPositionalInputs) {
    const std::string path = InputPathOf(params, input);
    if (foreign[Index(input)] || !filed.MisleadsRuns(input, network) || path.empty() || !platform::FileExists(path))
      continue;
    const std::string word = ElementWord(input);
    misaligned.push_back({path, path + Gbk(": ") + word +
                                    Gbk("的编号已经改变(改变编号的保存未能完成), 该文件仍按原来的编号排列, 其中的数据与") +
                                    word + Gbk("不再对应; 保存成功后它将随之改写。")});
  }
  return misaligned;
}

}  // namespace session

#include "session/SensorInputFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>
#include <thread>
#include <unordered_map>
#include <utility>

#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/ObservationFileText.h"
#include "dtainput/VarianceFileText.h"
#include "netfiles/NumberText.h"
#include "netfiles/ReadResult.h"
#include "netfiles/WriteResult.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/ThreadStart.h"
#include "session/ObservationTables.h"

namespace session {

namespace {

using Entries = CObservationTables::Entries;

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

std::string ElementWord(PositionalInput input) {
  return Gbk(CFiledPositions::OfLaneGroups(input) ? "车道组" : "检测器");
}

std::size_t Index(PositionalInput input) { return static_cast<std::size_t>(input); }

// How many of the positions a save drops whose values are no element's are kept to be named.
constexpr std::size_t kListedUnclaimed = 20;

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

// Every position the file was written for still holds its element, whose id is the position:
// elements were only added.
bool AddsOnly(const CFiledPositions& after, PositionalInput input) {
  const std::vector<CFiledPositions::Place>& places = after.Places(input);
  if (places.size() != after.Extent(input)) return false;
  return std::all_of(places.begin(), places.end(), [](const CFiledPositions::Place& p) { return p.id == p.position; });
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
// will have (`after`). False (and `problem`, with what to do) when it cannot be; `file` is then
// empty. An unreadable file that needs nothing (elements were only added, and it holds no values
// for them) is read as empty and leaves `needed` false. `unclaimed`, when given, receives the
// positions the move drops whose values are no element's.
bool LoadFollowed(const std::string& path, PositionalInput input, const CFiledPositions& after, bool aligned,
                  bool typed, CObservationFileText& file, bool& needed, std::string& problem,
                  CPositionalSave::Unclaimed* unclaimed = nullptr) {
  file = CObservationFileText();
  needed = true;
  const std::string word = ElementWord(input);
  const std::size_t extent = after.Extent(input);
  if (!path.empty() && platform::FileExists(path)) {
    const CReadResult read = file.Read(path);
    if (!read.IsWhole()) {
      // Elements only added: the values keep their positions. As far as the file can be read it
      // holds none for the elements added, so it needs no change.
      if (!typed && AddsOnly(after, input) && LongestReadableBlock(path, ConversionOf(input)) <= extent) {
        needed = false;
        return true;
      }
      problem = read.problems.empty() ? platform::PathText(path) + Gbk(": 文件未能完整读取。") : ReadProblemText(read.problems.front());
      // A file that cannot be opened (one without read permission, a FIFO) has no line to mend.
      const bool unopened = !read.problems.empty() && read.problems.front().kind == CReadProblem::Kind::kUnopened;
      if (!aligned) problem += Advice(unopened ? "请使它成为可以读取的普通文件" : "请改正该行");
      return false;
    }
  }
  if (aligned) return true;
  const std::size_t longest = file.GetLongestBlock();
  if (longest > extent) {
    problem = platform::PathText(path) + Gbk(" 第 ") + std::to_string(file.LineOfPosition(extent)) + Gbk(" 行: 数据块中有 ") +
              std::to_string(longest) + Gbk(" 个数值, 多于该文件对应的 ") + std::to_string(extent) + Gbk(" 个") +
              word + Gbk(", 多出的数值属于哪个") + word + Gbk("无法判断。") + Advice("请删去多出的数值");
    file = CObservationFileText();
    return false;
  }
  // As far as the file's values reach: never longer than the file, whatever the ids.
  const std::vector<int> positions = after.PositionsUpTo(input, longest);
  CObservationFileText::Gap gap;
  if (!file.MoveValues(positions, gap)) {
    // Where the value missing stands in the file as it is: the position that goes there.
    const auto from = std::find(positions.begin(), positions.end(), static_cast<int>(gap.position));
    const std::string which =
        from == positions.end()
            ? Gbk("保存后新增的") + word + " " + std::to_string(gap.position) + Gbk(" 没有数值")
            : Gbk("缺少位置 ") + std::to_string(from - positions.begin()) + Gbk(" 的数值");
    problem = platform::PathText(path) + Gbk(" 第 ") + std::to_string(file.LineOfBlock(gap.key)) + Gbk(" 行: ") + ClockText(gap.key) +
              Gbk(" 的数据块中") + which + Gbk(", 而保存后排在其后的") + word +
              Gbk("有数值; 文件按位置排列数据, 无法这样改写。") + Advice("请补齐该数据块的数值");
    file = CObservationFileText();
    return false;
  }
  if (unclaimed != nullptr) {
    std::size_t total = 0;
    std::vector<int> dropped = after.UnclaimedPositions(input, longest, kListedUnclaimed, &total);
    if (total > 0) *unclaimed = {input, path, std::move(dropped), total};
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
    problem = platform::PathText(path) + Gbk(": 检测器 ") + std::to_string(value.position) + Gbk(" 在 ") + ClockText(value.key) +
              Gbk(" 输入的数据无法写入: 检测器 ") + std::to_string(gap.position) +
              Gbk(" 在该时段没有数据, 而文件按位置排列数据。");
    return false;
  }
  return true;
}

// A file the save would change that has no write permission: named, with what to do.
std::string ProtectedText(const std::string& path) { return WriteProtectedText(path, "请去掉它的只读属性, 然后再保存。"); }

}  // namespace

bool IsWriteProtectedFile(const std::string& path) {
  return platform::IsWriteProtected(platform::ToLocalPath(path));
}

std::string WriteProtectedText(const std::string& path, const char* then) {
  CWriteResult result;
  result.problems.push_back({path, "the file has no write permission", EACCES});
  return result.DescribeForUser() + "\n" + Gbk(then);
}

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

namespace {

// What the save does to the file of one positional input (see PlanPositionalSave), into `save`.
void PlanInput(PositionalInput input, const CDtaParams& params, const CTrafficNetwork& network,
               const CFiledPositions& after, const CObservationTables& typed, const std::array<bool, 4>& foreign,
               const std::array<bool, 4>& unpaired, const std::array<bool, 4>& outOfShape, CPositionalSave& save) {
  const std::string path = InputPathOf(params, input);
  const Entries* entries = TypedFor(input, typed);
  bool typedHere = entries != nullptr && !entries->empty();
  if (foreign[Index(input)]) {
    if (typedHere) save.typedKept.push_back(ForeignInputProblem(path));
    return;
  }
  // Its positions are not the network file's: nothing goes into it by position.
  if (unpaired[Index(input)]) {
    if (typedHere) save.typedKept.push_back({path, UnpairedInputText(path, input, "输入的检测数据没有写入。")});
    return;
  }
  // Its shape does not fit the network's: no typed value goes in by position. Should it follow a
  // renumbering, it cannot (its values past the elements are named below), and holds the save back.
  if (outOfShape[Index(input)] && typedHere) {
    save.typedKept.push_back({path, UnpairedInputText(path, input, "输入的检测数据没有写入。")});
    typedHere = false;
  }
  const bool aligned = after.IsAligned(input, network);
  save.settled[Index(input)] = true;
  if ((aligned && !typedHere) || path.empty() || (!typedHere && !platform::FileExists(path))) return;
  // Nothing of a protected file is replaced behind the user's back: a file that must follow keeps
  // the whole save back, one that would only take typed values keeps them typed.
  if (IsWriteProtectedFile(path)) {
    if (!aligned) {
      save.cannotFollow.push_back({path, ProtectedText(path)});
    } else if (typedHere) {
      save.typedKept.push_back({path, ProtectedText(path)});
    }
    return;
  }
  std::string problem;
  if (input == PositionalInput::kVariances) {
    // Not pairing by its shape (more or fewer variances than the sensors' and the OD pairs'):
    // where each variance belongs cannot be told, and nothing moves by position.
    if (outOfShape[Index(input)]) {
      save.cannotFollow.push_back(
          {path, UnpairedInputText(path, input, "") +
                     Advice("请使该文件先列出各检测器的方差, 再按OD对的顺序列出各OD对的方差, 数目与路网的检测器和OD对相符")});
      return;
    }
    // The sensor variances the file was written for: as many as its extent (never more than the
    // sensors of the network file it pairs with).
    const std::vector<int> positions = after.PositionsUpTo(input, after.Extent(input));
    CVarianceFileText variances;
    CVarianceFileText::Problem why;
    if (!variances.Read(path)) {
      save.cannotFollow.push_back({path, platform::PathText(path) + Gbk(": 文件无法读取。")});
    } else if (!variances.FollowSensors(positions, CFiledPositions::ElementCount(input, network), why)) {
      save.cannotFollow.push_back({path, platform::PathText(path) + Gbk(" 第 ") + std::to_string(why.line) + Gbk(" 行: ") + why.text +
                                             Gbk("。") + Advice("请改正该数值")});
    } else {
      std::size_t total = 0;
      std::vector<int> dropped =
          after.UnclaimedPositions(input, variances.GetNumberCount(), kListedUnclaimed, &total);
      if (total > 0) save.unclaimed.push_back({input, path, std::move(dropped), total});
      if (variances.HasChanges()) save.files.push_back({input, path, variances.Text(), true, false});
    }
    return;
  }
  CObservationFileText file;
  bool needed = true;
  CPositionalSave::Unclaimed unclaimed;
  if (!LoadFollowed(path, input, after, aligned, typedHere, file, needed, problem, &unclaimed)) {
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
      if (aligned || !LoadFollowed(path, input, after, aligned, false, file, needed, problem)) return;
    }
  }
  if (unclaimed.total > 0) save.unclaimed.push_back(std::move(unclaimed));
  save.typedTaken[Index(input)] = typedIn;
  if (file.HasChanges()) save.files.push_back({input, path, file.Text(), !aligned, typedIn});
}

}  // namespace

CPositionalSave PlanPositionalSave(const CDtaParams& params, const CTrafficNetwork& network,
                                   const CFiledPositions& filed, const CObservationTables& typed,
                                   const std::array<bool, 4>& foreign, const std::array<bool, 4>& unpaired,
                                   const std::array<bool, 4>& outOfShape) {
  const CFiledPositions after = filed.AfterSaveNumbering(network);
  // Each input planned on its own, the speeds on a thread of their own meanwhile: in a city
  // flow.dat and speed.dat are megabytes each, read, checked against the runs' reader and edited.
  // What they share (the network, the positions, the typed values) is only read.
  std::array<CPositionalSave, 4> plans;
  std::exception_ptr speedsFailed;
  const auto planSpeeds = [&] {
    try {
      PlanInput(PositionalInput::kSpeeds, params, network, after, typed, foreign, unpaired, outOfShape,
                plans[Index(PositionalInput::kSpeeds)]);
    } catch (...) {
      speedsFailed = std::current_exception();
    }
  };
  std::thread speeds = platform::StartThread(planSpeeds);
  if (!speeds.joinable()) planSpeeds();  // no thread to be had: one after the other
  const auto joinSpeeds = [&] {
    if (speeds.joinable()) speeds.join();
  };
  try {
    for (PositionalInput input : kPositionalInputs)
      if (input != PositionalInput::kSpeeds)
        PlanInput(input, params, network, after, typed, foreign, unpaired, outOfShape, plans[Index(input)]);
  } catch (...) {
    joinSpeeds();
    throw;
  }
  joinSpeeds();
  if (speedsFailed) std::rethrow_exception(speedsFailed);
  // In the order of the inputs, as one after another would have made it.
  CPositionalSave save;
  for (PositionalInput input : kPositionalInputs) {
    CPositionalSave& plan = plans[Index(input)];
    for (CPositionalSave::File& file : plan.files) save.files.push_back(std::move(file));
    save.cannotFollow.insert(save.cannotFollow.end(), plan.cannotFollow.begin(), plan.cannotFollow.end());
    save.typedKept.insert(save.typedKept.end(), plan.typedKept.begin(), plan.typedKept.end());
    for (CPositionalSave::Unclaimed& unclaimed : plan.unclaimed) save.unclaimed.push_back(std::move(unclaimed));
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
    if (IsWriteProtectedFile(path)) {
      save.typedKept.push_back({path, ProtectedText(path)});
      continue;
    }
    CObservationFileText file;
    bool needed = true;
    std::string problem;
    if (LoadFollowed(InputPathOf(source, input), input, after, after.IsAligned(input, network), true, file, needed,
                     problem) &&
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

std::string UnpairedInputText(const std::string& path, PositionalInput input, const char* then) {
  return platform::PathText(path) + Gbk(": 该文件与路网文件不对应, 其中的数据不一定属于对应的") + ElementWord(input) + Gbk("。") + Gbk(then);
}

CInputFileProblem ForeignInputProblem(const std::string& path) {
  return {path, platform::PathText(path) + Gbk(": 该文件属于另一个路网(另存为时选择了保留它), 输入的检测数据没有写入。"), true};
}

std::vector<CInputFileProblem> MisalignedInputs(const CDtaParams& params, const CTrafficNetwork& network,
                                                const CFiledPositions& filed, const std::array<bool, 4>& foreign,
                                                const std::array<bool, 4>& unpaired,
                                                const std::array<std::string, 4>& outOfShape) {
  std::vector<CInputFileProblem> misaligned;
  for (PositionalInput input : kPositionalInputs) {
    const std::string path = InputPathOf(params, input);
    const std::string& shape = outOfShape[Index(input)];
    if ((unpaired[Index(input)] || !shape.empty()) && !path.empty() && platform::FileExists(path)) {
      // Whatever made it so, it stays so until the file itself pairs again: nothing here puts it right.
      const std::string word = ElementWord(input);
      misaligned.push_back(
          {path, platform::PathText(path) + ": " + (unpaired[Index(input)] ? Gbk("上次被中断的保存没能完成, ") : std::string()) +
                     Gbk("该文件与路网文件不对应") + (shape.empty() ? std::string() : " (" + shape + ")") +
                     Gbk(", 其中的数据不一定属于对应的") + word +
                     Gbk("; 运行照样读入这些数据。在该文件与路网文件对应之前, 保存不按位置改写它。")});
      continue;
    }
    if (foreign[Index(input)] || !filed.MisleadsRuns(input, network) || path.empty() || !platform::FileExists(path))
      continue;
    const std::string word = ElementWord(input);
    misaligned.push_back({path, platform::PathText(path) + Gbk(": ") + word +
                                    Gbk("的编号已经改变(改变编号的保存未能完成), 该文件仍按原来的编号排列, 其中的数据与") +
                                    word + Gbk("不再对应; 保存成功后它将随之改写。")});
  }
  return misaligned;
}

}  // namespace session

#include "session/InputPairing.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "dtainput/DtaParams.h"
#include "dtainput/ObservationBlockScan.h"
#include "dtainput/ObservationBlockSink.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/OdDemand.h"
#include "dtainput/VarianceFileText.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/SensorInputFiles.h"

namespace session {

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

std::string WordOf(PositionalInput input) { return Gbk(CFiledPositions::OfLaneGroups(input) ? "车道组" : "检测器"); }

// The blocks as the parser reads them: the number of values of each, and the line of the first
// value past `extent` in the first block that holds one.
class CParsedLengths final : public CObservationBlockSink {
 public:
  CParsedLengths(std::vector<CObservationBlockLength>& blocks, std::size_t extent) : blocks_(blocks), extent_(extent) {}

  void BeginBlock(long key, bool, int) override { blocks_.push_back({key, 0}); }
  void AddValue(std::string_view, int line) override {
    if (++blocks_.back().values == extent_ + 1 && surplusLine == 0) surplusLine = line;
  }
  void EndBlock(int, int) override {}

  int surplusLine = 0;

 private:
  std::vector<CObservationBlockLength>& blocks_;
  std::size_t extent_;
};

std::string ClockOf(long seconds) {
  const long s = ((seconds % 86400) + 86400) % 86400;
  std::string text;
  for (const long part : {s / 3600, s / 60 % 60, s % 60}) {
    if (!text.empty()) text += ':';
    // Appended piece by piece: GCC 12 misreports "literal" + string as an overlapping copy.
    if (part < 10) text += '0';
    text += std::to_string(part);
  }
  return text;
}

void LookAtBlocks(const std::string& path, PositionalInput input, std::size_t extent, CInputShape& shape) {
  std::vector<CObservationBlockLength> blocks;
  int surplusLine = 0;
  if (!ScanObservationBlockLengths(path, blocks)) {
    CParsedLengths parsed(blocks, extent);
    ReadObservationBlocks(path, parsed);
    surplusLine = parsed.surplusLine;
  }
  shape.looked = true;
  std::size_t over = 0;
  const CObservationBlockLength* firstOver = nullptr;
  for (const CObservationBlockLength& block : blocks) {
    shape.longest = std::max(shape.longest, block.values);
    if (block.values > extent && over++ == 0) firstOver = &block;
  }
  if (over == 0) return;
  // Where the first value past the extent stands: the scan counts values without their lines.
  if (surplusLine == 0) {
    std::vector<CObservationBlockLength> again;
    CParsedLengths parsed(again, extent);
    ReadObservationBlocks(path, parsed);
    surplusLine = parsed.surplusLine;
  }
  shape.why = Gbk("第 ") + std::to_string(surplusLine) + Gbk(" 行: ") + ClockOf(firstOver->key) +
              Gbk(" 的数据块中的数值多于路网的 ") + std::to_string(extent) + Gbk(" 个") + WordOf(input);
  if (over > 1)
    shape.why += Gbk(" (共 ") + std::to_string(over) + Gbk(" 个数据块如此, 最多 ") + std::to_string(shape.longest) +
                 Gbk(" 个数值)");
}

void LookAtVariances(const CDtaParams& params, const std::string& path, std::size_t extent, CInputShape& shape) {
  CVarianceFileText variances;
  if (!variances.Read(path)) return;
  shape.looked = true;
  shape.numbers = variances.GetNumberCount();
  shape.pairs = FirstBlockOdPairCount(params.InputPath("demand.dat"));
  if (!shape.pairs) return;
  const std::size_t expected = extent + *shape.pairs;
  // A file without a number is as none. One short of numbers cannot tell which are missing: the
  // sensors' (another network's save renumbered it) or the last OD pairs'; a run would take the
  // first `extent` as the sensors' all the same.
  if (shape.numbers == expected || shape.numbers == 0) return;
  shape.why = Gbk("文件中有 ") + std::to_string(shape.numbers) + Gbk(shape.numbers > expected ? " 个数值, 多于" : " 个数值, 少于") +
              Gbk("路网的 ") + std::to_string(extent) + Gbk(" 个检测器的方差与 demand.dat 第一个时段的 ") +
              std::to_string(*shape.pairs) + Gbk(" 个OD对的方差之和 (") + std::to_string(expected) + Gbk(" 个)");
  if (shape.numbers < expected) shape.why += Gbk(", 缺少的是哪些检测器或OD对的方差无法判断");
}

constexpr std::size_t kListed = 10;

}  // namespace

std::string ListedNumbers(const std::vector<int>& values, std::size_t total) {
  std::string text;
  for (std::size_t i = 0; i < values.size() && i < kListed; ++i)
    text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
  if (total > kListed) text += Gbk(", ... (共 ") + std::to_string(total) + Gbk(" 个)");
  return text;
}

CInputShape LookAtShape(const CDtaParams& params, PositionalInput input, std::size_t extent) {
  CInputShape shape;
  const std::string path = InputPathOf(params, input);
  if (path.empty() || !platform::FileExists(path)) return shape;
  if (input == PositionalInput::kVariances) {
    LookAtVariances(params, path, extent, shape);
  } else {
    LookAtBlocks(path, input, extent, shape);
  }
  return shape;
}

std::string WhyOutOfShape(const CDtaParams& params, PositionalInput input, std::size_t positions) {
  return LookAtShape(params, input, positions).why;
}

std::string ShapeNote(const CInputShape& shape, PositionalInput input, const CFiledPositions& filed,
                      const CTrafficNetwork& network) {
  // A file without a value is as none: the runs read nothing of it.
  const bool variances = input == PositionalInput::kVariances;
  if (!shape.looked || !shape.why.empty() || (variances ? shape.numbers : shape.longest) == 0) return {};
  const std::string word = WordOf(input);
  std::vector<std::string> parts;
  // The values no element takes: as far as the file's values go.
  const std::size_t reach = variances ? shape.numbers : shape.longest;
  std::size_t unclaimed = 0;
  const std::vector<int> positions = filed.UnclaimedPositions(input, reach, kListed, &unclaimed);
  if (unclaimed > 0) {
    parts.push_back(Gbk("位置 ") + ListedNumbers(positions, unclaimed) + Gbk(" 的") +
                    Gbk(variances ? "方差" : "数值") + Gbk("不属于任何") + word + Gbk(" (路网中没有编号为 ") +
                    ListedNumbers(positions, unclaimed) + Gbk(" 的") + word + Gbk(")"));
  }
  if (variances) {
    // A sensor without a position: its id is not below the number of sensors the file was written
    // for. Only where the file holds every sensor position does the run give it 1.
    std::vector<int> without;
    std::size_t total = 0;
    for (const CSensor& sensor : network.Sensors()) {
      if (filed.PositionOf(input, sensor.id) >= 0) continue;
      if (total++ < kListed) without.push_back(sensor.id);
    }
    const std::size_t extent = filed.Extent(input);
    if (total > 0)
      parts.push_back(word + " " + ListedNumbers(without, total) + Gbk(" 没有方差 (文件的前 ") + std::to_string(extent) +
                      Gbk(" 个数值是编号 0 至 ") + std::to_string(extent == 0 ? 0 : extent - 1) + Gbk(" 的") + word +
                      Gbk("的方差") + (shape.numbers >= extent ? Gbk("; 运行时它们的方差取 1)") : Gbk(")")));
  } else if (const std::vector<int> ids = filed.IdsAtOrPast(input, shape.longest); !ids.empty()) {
    parts.push_back(word + " " +
                    ListedNumbers(std::vector<int>(ids.begin(), ids.begin() + std::min(ids.size(), kListed)), ids.size()) +
                    Gbk(" 在所有数据块中都没有数值 (数据块最多 ") + std::to_string(shape.longest) +
                    Gbk(" 个数值)。新画的") + word + Gbk("在输入数据之前没有数值; 如果该文件是按另一个编号写下的 "
                    "(例如共用它的另一个路网的保存), 其中的数值可能属于别的") + word);
  }
  std::string note;
  for (const std::string& part : parts) note += (note.empty() ? "" : Gbk("; ")) + part;
  return note;
}

}  // namespace session

#include "session/InputPairing.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "dtainput/DtaParams.h"
#include "dtainput/ObservationBlockSink.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/OdDemand.h"
#include "dtainput/VarianceFileText.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/SensorInputFiles.h"

namespace session {

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// Counts the values of every block as the parser reads them, keeping nothing but the first block
// that holds more than the places the file pairs with, and the longest.
class CBlockLengths final : public CObservationBlockSink {
 public:
  explicit CBlockLengths(std::size_t positions) : positions_(positions) {}

  void BeginBlock(long key, bool, int) override {
    key_ = key;
    count_ = 0;
  }
  void AddValue(std::string_view, int line) override {
    if (++count_ != positions_ + 1) return;
    ++over;
    if (over == 1) {
      firstKey = key_;
      firstLine = line;
    }
  }
  void EndBlock(int, int) override { longest = std::max(longest, count_); }

  std::size_t over = 0;      // blocks holding more values than the places
  long firstKey = 0;         // the first of them: its start (seconds of day)
  int firstLine = 0;         // and the line of its first value past the places
  std::size_t longest = 0;   // values of the longest block

 private:
  std::size_t positions_;
  long key_ = 0;
  std::size_t count_ = 0;
};

std::string ClockOf(long seconds) {
  const long s = ((seconds % 86400) + 86400) % 86400;
  std::string text;
  for (const long part : {s / 3600, s / 60 % 60, s % 60}) {
    if (!text.empty()) text += ':';
    text += (part < 10 ? "0" : "") + std::to_string(part);
  }
  return text;
}

std::string BlocksOutOfShape(const std::string& path, PositionalInput input, std::size_t positions) {
  CBlockLengths lengths(positions);
  ReadObservationBlocks(path, lengths);
  if (lengths.over == 0) return {};
  const std::string word = Gbk(CFiledPositions::OfLaneGroups(input) ? "车道组" : "检测器");
  std::string why = Gbk("第 ") + std::to_string(lengths.firstLine) + Gbk(" 行: ") + ClockOf(lengths.firstKey) +
                    Gbk(" 的数据块中的数值多于路网的 ") + std::to_string(positions) + Gbk(" 个") + word;
  if (lengths.over > 1)
    why += Gbk(" (共 ") + std::to_string(lengths.over) + Gbk(" 个数据块如此, 最多 ") + std::to_string(lengths.longest) +
           Gbk(" 个数值)");
  return why;
}

std::string VariancesOutOfShape(const CDtaParams& params, const std::string& path, std::size_t positions) {
  const std::optional<std::size_t> pairs = FirstBlockOdPairCount(params.InputPath("demand.dat"));
  if (!pairs) return {};
  CVarianceFileText variances;
  if (!variances.Read(path)) return {};
  const std::size_t numbers = variances.GetNumberCount();
  if (numbers <= positions + *pairs) return {};
  return Gbk("文件中有 ") + std::to_string(numbers) + Gbk(" 个数值, 多于路网的 ") + std::to_string(positions) +
         Gbk(" 个检测器的方差与 demand.dat 第一个时段的 ") + std::to_string(*pairs) + Gbk(" 个OD对的方差之和 (") +
         std::to_string(positions + *pairs) + Gbk(" 个)");
}

}  // namespace

std::string WhyOutOfShape(const CDtaParams& params, PositionalInput input, std::size_t positions) {
  const std::string path = InputPathOf(params, input);
  if (path.empty() || !platform::FileExists(path)) return {};
  return input == PositionalInput::kVariances ? VariancesOutOfShape(params, path, positions)
                                              : BlocksOutOfShape(path, input, positions);
}

}  // namespace session

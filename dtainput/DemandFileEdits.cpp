#include "dtainput/DemandFileEdits.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/SpanEdit.h"
#include "core/SparseMatrix.h"
#include "core/TextTokens.h"
#include "dtainput/DemandFileText.h"
#include "dtainput/TextLines.h"
#include "dtainput/VarianceFileText.h"
#include "netfiles/NumberText.h"
#include "platform/Folders.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

namespace {

using Pair = CDemandFileEdits::Pair;

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

}  // namespace

bool FollowTransition(const std::string& text, std::size_t pairCount, std::size_t added, std::string& followed,
                      int& line, std::string& problem) {
  // Lines and numbers as the OD estimator reads the file.
  text_lines::CBlankTokens tokens;
  tokens.Split(text);
  followed = text;
  if (tokens.lines.empty()) return true;  // not used by the runs: nothing follows
  const text_lines::CBlankTokens::Line& first = tokens.lines.front();
  double header = 0.0;
  if (first.GetTokenCount() == 0 || !ReadFiniteNumber(tokens.TextOf(text, first.firstToken), header) ||
      header != std::floor(header) || header < 0 || header > 1000) {
    line = 1;
    problem = Gbk("第一行应给出模型的行数 (0至1000)");
    return false;
  }
  const std::size_t rows = std::min(static_cast<std::size_t>(header), tokens.lines.size() - 1);
  for (std::size_t r = 1; r <= rows; ++r) {
    const text_lines::CBlankTokens::Line& row = tokens.lines[r];
    if (row.GetTokenCount() != pairCount) {
      line = static_cast<int>(r + 1);
      problem = Gbk("有 ") + std::to_string(row.GetTokenCount()) + Gbk(" 个系数, 而OD对有 ") +
                std::to_string(pairCount) + Gbk(" 个, 新OD对的系数无法排在行末");
      return false;
    }
    for (std::size_t t = row.firstToken; t < row.tokenEnd; ++t) {
      double value = 0.0;
      if (!ReadFiniteNumber(tokens.TextOf(text, t), value)) {
        line = static_cast<int>(r + 1);
        problem = text_lines::NotANumberText(tokens.TextOf(text, t)) + Gbk(", 其后的系数属于哪个OD对无法判断");
        return false;
      }
    }
  }
  if (added == 0) return true;
  // At the end of each row, as its last numbers are separated (one blank after a number alone),
  // before what the reader's split leaves on the last number (a CR, a form feed).
  CSpanEdit edit(text);
  for (std::size_t r = 1; r <= rows; ++r) {
    const text_lines::CBlankTokens::Line& row = tokens.lines[r];
    std::string_view separator = " ";
    std::size_t end = row.contentEnd;
    if (row.GetTokenCount() > 0) {
      if (row.GetTokenCount() > 1) separator = tokens.GapBefore(text, row.tokenEnd - 1);
      end = tokens.NumberEnd(text, row.tokenEnd - 1);
    }
    std::string values;
    for (std::size_t i = 0; i < added; ++i) values.append(i == 0 && pairCount == 0 ? std::string_view() : separator).append("0");
    edit.Insert(end, std::move(values));
  }
  followed = edit.Text();
  return true;
}

namespace {

// One demand file as the edit leaves it.
class CEditedDemandFile {
 public:
  CEditedDemandFile(const std::string& path, const CDemandFileEdits& edits) : path_(path), edits_(edits) {}

  bool Read(CDemandFileText::Problem& problem) { return text_.Read(path_, problem); }
  CDemandFileText& Text() { return text_; }

  // The start times written whole: those added, and those with edits that the file lacks.
  std::set<long> WrittenWhole() const {
    std::set<long> present;
    for (std::size_t k = 0; k < text_.GetBlockCount(); ++k) present.insert(text_.GetBlockSeconds(k));
    std::set<long> whole = edits_.added;
    for (const CDemandFileEdits::Cell& cell : edits_.cells)
      if (present.count(cell.seconds) == 0) whole.insert(cell.seconds);
    for (const auto& [seconds, text] : edits_.factors)
      if (present.count(seconds) == 0) whole.insert(seconds);
    return whole;
  }

  // The pairs the edits give a demand that `index` (sorted) does not hold.
  void NewPairs(const std::vector<Pair>& index, std::set<Pair>& fresh) const {
    const auto known = [&index](const Pair& p) { return std::binary_search(index.begin(), index.end(), p); };
    for (const CDemandFileEdits::Cell& cell : edits_.cells)
      if (!known(cell.pair)) fresh.insert(cell.pair);
    for (long seconds : WrittenWhole()) {
      const auto matrix = edits_.matrices.find(seconds);
      if (matrix == edits_.matrices.end() || matrix->second == nullptr) continue;
      const CSparseMatrix& m = *matrix->second;
      for (int r = 0; r < m.GetRowSlotCount(); ++r)
        for (const CSparseMatrix::Entry& e : m.RowEntries(r))
          if (!known({r, e.column})) fresh.insert({r, e.column});
    }
  }

  // The edits into the text: `pairs` are every pair of the file afterwards, in position order
  // (the index's, then the fresh ones), `byPair` the same sorted with their positions.
  void Apply(const std::vector<Pair>& pairs, const std::vector<std::pair<Pair, std::size_t>>& byPair) {
    const std::set<long> whole = WrittenWhole();
    std::multimap<long, std::size_t> blocks;
    for (std::size_t k = 0; k < text_.GetBlockCount(); ++k) {
      const long seconds = text_.GetBlockSeconds(k);
      // A block written whole replaces the file's of its time.
      if (edits_.removed.count(seconds) > 0 || whole.count(seconds) > 0) {
        text_.RemoveBlock(k);
        continue;
      }
      blocks.emplace(seconds, k);
    }
    for (const CDemandFileEdits::Cell& cell : edits_.cells) {
      const auto [from, to] = std::equal_range(byPair.begin(), byPair.end(), std::make_pair(cell.pair, std::size_t(0)),
                                               [](const auto& a, const auto& b) { return a.first < b.first; });
      const auto [first, last] = blocks.equal_range(cell.seconds);
      for (auto block = first; block != last; ++block)
        for (auto position = from; position != to; ++position)
          text_.SetValue(block->second, position->second, cell.value);
    }
    for (const auto& [seconds, factor] : edits_.factors) {
      const auto [first, last] = blocks.equal_range(seconds);
      for (auto block = first; block != last; ++block) text_.SetFactor(block->second, factor);
    }
    for (long seconds : whole) {
      const auto matrix = edits_.matrices.find(seconds);
      const auto factor = edits_.factorTexts.find(seconds);
      if (matrix == edits_.matrices.end() || matrix->second == nullptr || factor == edits_.factorTexts.end()) continue;
      std::vector<int> values(pairs.size(), 0);
      for (std::size_t i = 0; i < pairs.size(); ++i)
        values[i] = TruncatedForFile(FiniteForFile(matrix->second->GetEntry(pairs[i].first, pairs[i].second)));
      text_.AddBlock(seconds, edits_.code, factor->second, std::move(values));
    }
  }

  // Which blocks of the file go once the edits are made (removed, or written whole anew), as a
  // test of a block's number.
  std::function<bool(std::size_t)> Gone() const {
    std::set<long> gone = WrittenWhole();
    gone.insert(edits_.removed.begin(), edits_.removed.end());
    return [this, gone = std::move(gone)](std::size_t k) { return gone.count(text_.GetBlockSeconds(k)) > 0; };
  }

  // Blocks left once the edits are made.
  std::size_t BlocksAfter() const {
    const std::set<long> whole = WrittenWhole();
    std::size_t kept = whole.size();
    for (std::size_t k = 0; k < text_.GetBlockCount(); ++k) {
      const long seconds = text_.GetBlockSeconds(k);
      if (edits_.removed.count(seconds) == 0 && whole.count(seconds) == 0) ++kept;
    }
    return kept;
  }

 private:
  std::string path_;
  const CDemandFileEdits& edits_;
  CDemandFileText text_;
};

}  // namespace

CDemandEditsPlan PlanDemandEdits(const COdPairFiles& files, const CDemandFileEdits& total,
                                 const CDemandFileEdits& truck) {
  CDemandEditsPlan saved;
  if (total.IsEmpty() && truck.IsEmpty()) return saved;
  const auto refuse = [&saved](const std::string& path, int line, const std::string& what, const char* todo) {
    saved.ok = false;
    saved.files.clear();
    saved.addedPairs.clear();
    saved.problem = platform::PathText(path) + (line > 0 ? Gbk(" 第 ") + std::to_string(line) + Gbk(" 行") : std::string()) + ": " + what +
                    Gbk("。") + Gbk(todo);
    return saved;
  };
  const char* const kRepairFile = "请改正该文件后再确定。";
  const auto unreadable = [](const CDemandFileText::Problem& p) {
    return Gbk("运行读入该文件时会在此停止 (") + p.text + Gbk("), 其中各需求对应哪个OD对无法确定");
  };

  // Every file is stamped before it is read: a write after that shows when the plan is verified.
  const platform::FileStamp stamps[] = {platform::StampOf(files.demand), platform::StampOf(files.truck),
                                        platform::StampOf(files.variances), platform::StampOf(files.transition)};

  // The OD-pair index: demand.dat's first block, as the runs build it. The edited texts live as long
  // as the plan's writers.
  const auto edited = std::make_shared<CEditedDemandFile>(files.demand, total);
  CEditedDemandFile& demand = *edited;
  CDemandFileText::Problem problem;
  if (!demand.Read(problem)) return refuse(files.demand, problem.line, unreadable(problem), kRepairFile);
  const std::vector<Pair> index = demand.Text().FirstBlockPairs();
  std::vector<Pair> sortedIndex = index;
  std::sort(sortedIndex.begin(), sortedIndex.end());
  const char* const kAlignBlocks = "请使该文件每个时段都按 demand.dat 第一个时段的顺序列出同样的OD对后再确定。";

  // The runs take cell n of every block as pair n of the index, in demand.dat and in
  // truck_demand.dat alike, whatever this edit changes: a block of other pairs (or in another
  // order) that stays would give its demands to other pairs without a word, and so would every
  // file that pairs values by position once the index changed under it, when the first block went
  // (removed here, or by another program since the sheet read the file) and the next one lists
  // other pairs or fewer. Every block that stays is looked at, always.
  const char* const kAlignDemand = "请使每个时段都按第一个时段的顺序列出同样的OD对后再确定。";
  const std::function<bool(std::size_t)> demandGone = demand.Gone();
  if (!demand.Text().ListsPairs(index, problem, demandGone, true))
    return refuse(files.demand, problem.line, problem.text + Gbk(", 运行会把这些需求当作别的OD对的需求"), kAlignDemand);
  if (demand.Text().GetBlockCount() > 0 && demandGone(0)) {
    std::size_t next = 1;
    while (next < demand.Text().GetBlockCount() && demandGone(next)) ++next;
    if (next < demand.Text().GetBlockCount() &&
        !demand.Text().ListsPairs(index, problem, [next](std::size_t block) { return block != next; }))
      return refuse(files.demand, problem.line,
                    problem.text + Gbk("; 第一个时段删去后运行按此时段建立OD对, 按OD对位置排列的各文件中的数值将属于别的OD对"),
                    "请保留第一个时段, 或使此时段按第一个时段的顺序列出全部OD对后再确定。");
  }
  const auto editedTrucks = std::make_shared<CEditedDemandFile>(files.truck, truck);
  CEditedDemandFile& trucks = *editedTrucks;
  bool truckRead = false;
  if (!truck.IsEmpty() || (!files.truck.empty() && platform::FileExists(files.truck))) {
    if (!trucks.Read(problem)) return refuse(files.truck, problem.line, unreadable(problem), kRepairFile);
    truckRead = true;
    if (!trucks.Text().ListsPairs(index, problem, trucks.Gone(), true))
      return refuse(files.truck, problem.line, problem.text + Gbk(", 按位置读入时货车需求会属于别的OD对"),
                    kAlignBlocks);
  }

  // Pairs the edits give a demand and the index lacks go after its pairs, in every file.
  std::set<Pair> freshSet;
  demand.NewPairs(sortedIndex, freshSet);
  if (truckRead) trucks.NewPairs(sortedIndex, freshSet);
  const std::vector<Pair> fresh(freshSet.begin(), freshSet.end());
  std::vector<Pair> pairs = index;
  pairs.insert(pairs.end(), fresh.begin(), fresh.end());
  std::vector<std::pair<Pair, std::size_t>> byPair;
  byPair.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) byPair.emplace_back(pairs[i], i);
  std::sort(byPair.begin(), byPair.end());

  bool demandChanges = false;
  bool trucksChange = false;

  // Demands go to positions only where every block lists all of the index's pairs.
  if (!total.IsEmpty() || !fresh.empty()) {
    if ((!total.cells.empty() || !fresh.empty()) && !demand.Text().ListsPairs(index, problem))
      return refuse(files.demand, problem.line, problem.text + Gbk(", 运行会把这些需求当作别的OD对的需求"), kAlignDemand);
    if (!pairs.empty() && demand.BlocksAfter() == 0)
      return refuse(files.demand, 0,
                    Gbk("确定后该文件将没有时段, 而运行按其第一个时段的OD对读入按OD对位置排列的各文件"),
                    "请在OD表页保留或添加至少一个时段。");
    CDemandFileText& text = demand.Text();
    text.AppendPairs(fresh);
    demand.Apply(pairs, byPair);
    demandChanges = text.IsChanged();
  }

  // truck_demand.dat: what was typed on its page, and the fresh pairs with no trucks.
  if (!truck.IsEmpty() || !fresh.empty()) {
    if (truckRead) {
      CDemandFileText& text = trucks.Text();
      if ((!truck.cells.empty() || !fresh.empty()) && !text.ListsPairs(index, problem))
        return refuse(files.truck, problem.line, problem.text + Gbk(", 按位置读入时货车需求会属于别的OD对"),
                      kAlignBlocks);
      // A file without blocks lists the index's pairs in the blocks it gains.
      if (text.GetBlockCount() == 0) text.AppendPairs(index);
      text.AppendPairs(fresh);
      trucks.Apply(pairs, byPair);
      trucksChange = text.IsChanged();
    }
  }

  const auto variancesText = std::make_shared<CVarianceFileText>();
  CVarianceFileText& variances = *variancesText;
  bool variancesChange = false;
  if (!fresh.empty()) {
    const std::string& path = files.variances;
    if (!path.empty() && platform::FileExists(path)) {
      if (!variances.Read(path)) return refuse(path, 0, Gbk("文件无法读取"), "");
      CVarianceFileText::Problem why;
      if (!variances.AppendPairVariances(files.sensorCount, index.size(), fresh.size(), why))
        return refuse(path, why.line, why.text,
                      "请使该文件先列出各检测器的方差, 再按OD对的顺序列出各OD对的方差, 然后再确定。");
      variancesChange = variances.HasChanges();
    }
  }
  std::optional<CDemandEditsPlan::File> transition;
  if (!fresh.empty() && !files.transition.empty() && platform::FileExists(files.transition)) {
    const std::string& path = files.transition;
    std::string text;
    if (!platform::ReadWholeFile(path, text)) return refuse(path, 0, Gbk("文件无法读取"), "");
    std::string followed;
    int line = 0;
    std::string why;
    if (!FollowTransition(text, index.size(), fresh.size(), followed, line, why))
      return refuse(path, line, why,
                    "请使该文件第一行给出行数, 其后每行按OD对的顺序列出各OD对的系数, 然后再确定。");
    if (followed != text)
      transition = CDemandEditsPlan::File{path, stamps[3], [followed = std::move(followed)](platform::TextFileWriter& file) {
                                            file.WriteBytes(followed);
                                          }};
  }

  // In the order of the files: demand.dat, truck_demand.dat, varcov.dat, fmatrix.dat.
  if (demandChanges)
    saved.files.push_back({files.demand, stamps[0], [edited](platform::TextFileWriter& file) { edited->Text().WriteTo(file); }});
  if (trucksChange)
    saved.files.push_back(
        {files.truck, stamps[1], [editedTrucks](platform::TextFileWriter& file) { editedTrucks->Text().WriteTo(file); }});
  if (variancesChange)
    saved.files.push_back({files.variances, stamps[2], [variancesText](platform::TextFileWriter& file) { variancesText->WriteTo(file); }});
  if (transition) saved.files.push_back(std::move(*transition));
  saved.addedPairs = fresh;
  return saved;
}

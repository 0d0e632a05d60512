// The OD demand editor on a city's demand: 400 zones and a day of 96 quarter-hour blocks, each
// listing the same OD pairs (every pair of distinct zones, or one pair in ten). Measured: opening
// the editor until its first page is drawn (the first block shown while the rest of the file is
// read on a worker thread), opening it until the whole file is read and listed, switching from one
// block to the next (storing the grid, clearing it and showing the next matrix, drawn), and what
// OK writes after one edit (the file read again and edited in its text), beside a plain read
// and write of the same file. Targets: under 1 s, 100 ms, and an edit at most the cost of
// rewriting the whole file.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "dialogs/DemandSheet.h"
#include "dialogs/DemandTable.h"
#include "dialogs/DlgDemand.h"
#include "dialogs/GridCtrl.h"
#include "dtainput/DemandFileEdits.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/TextFile.h"
#include "session/ProjectFiles.h"
#include "tests/support/TempFiles.h"

namespace {

constexpr int kZones = 400;
constexpr int kBlocks = 96;
constexpr int kFirstBlock = 0;  // seconds since midnight
constexpr int kBlockSeconds = 900;

void AppendInt(std::string& out, long v) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

// A run whose input folder holds a demand file listing every `stride`-th pair of distinct zones.
struct Run {
  explicit Run(int stride) : folder("bench-demand") {
    params.SetDirectories(folder.Folder() + "/network.dat");
    params.OutputDirectory = folder.Path("out");
    std::filesystem::create_directories(params.OutputDirectory);
    for (int id = 0; id < kZones; ++id) {
      CZone zone;
      zone.id = id;
      network.MarkZoneId(id);
      network.AddZone(zone);
    }
    demand.SetParams(&params);
    demand.SetNetwork(&network);

    std::string text =
        "# time(seconds since midnight) vehicle_type_code scaling_factor\r\n# {\r\n"
        "# \torigin_node destination_node current_interval_demand\r\n# }\r\n";
    unsigned seed = 12345;
    for (int b = 0; b < kBlocks; ++b) {
      AppendInt(text, kFirstBlock + b * kBlockSeconds);
      text += " 0 1.00\r\n{\r\n";
      int k = 0;
      for (int o = 0; o < kZones; ++o) {
        for (int d = 0; d < kZones; ++d) {
          if (o == d || k++ % stride != 0) continue;
          seed = seed * 1103515245u + 12345u;
          text += "\t{";
          AppendInt(text, o);
          text += ' ';
          AppendInt(text, d);
          text += ' ';
          AppendInt(text, (seed >> 16) % 200);
          text += "}\r\n";
        }
      }
      text += "}\r\n";
    }
    folder.Write("demand.dat", text);
    fileBytes = text.size();
  }
  test_files::TempFolder folder;
  CDtaParams params;
  CTrafficNetwork network;
  COdDemand demand;
  std::size_t fileBytes = 0;
};

Run& RunFor(int stride) {
  static std::map<int, std::unique_ptr<Run>> runs;
  std::unique_ptr<Run>& run = runs[stride];
  if (!run) run = std::make_unique<Run>(stride);
  return *run;
}

// The sheet on the total page, drawn.
std::unique_ptr<CDemandSheet> Open(Run& run) {
  auto sheet = std::make_unique<CDemandSheet>(&run.demand);
  sheet->resize(1280, 800);
  sheet->SetActivePage(0);
  sheet->show();
  QApplication::processEvents();
  return sheet;
}

void SetCounters(benchmark::State& state, const Run& run) {
  state.counters["pairs_per_block"] = static_cast<double>(kZones * (kZones - 1) / state.range(0));
  state.counters["file_MB"] = static_cast<double>(run.fileBytes) / 1e6;
}

void BM_DemandEditorOpen(benchmark::State& state) {
  Run& run = RunFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<CDemandSheet> sheet = Open(run);
    state.PauseTiming();
    state.counters["read_in_background"] = sheet->TotalPage().IsReading();
    sheet->TotalPage().WaitForRead();
    if (sheet->TotalPage().m_startTimes.size() != kBlocks) state.SkipWithError("blocks not read");
    sheet.reset();
    state.ResumeTiming();
  }
  SetCounters(state, run);
}
BENCHMARK(BM_DemandEditorOpen)->Arg(1)->Arg(10)->ArgNames({"stride"})->Unit(benchmark::kMillisecond)->UseRealTime();

// Until every block is listed.
void BM_DemandEditorOpenWhole(benchmark::State& state) {
  Run& run = RunFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<CDemandSheet> sheet = Open(run);
    sheet->TotalPage().WaitForRead();
    QApplication::processEvents();
    if (sheet->TotalPage().m_startTimes.size() != kBlocks) state.SkipWithError("blocks not read");
    state.PauseTiming();
    sheet.reset();
    state.ResumeTiming();
  }
  SetCounters(state, run);
}
BENCHMARK(BM_DemandEditorOpenWhole)->Arg(1)->Arg(10)->ArgNames({"stride"})->Unit(benchmark::kMillisecond)->UseRealTime();

// The file read into the editor's table alone, without the page.
void BM_DemandTableLoad(benchmark::State& state) {
  Run& run = RunFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CDemandTable table(0);
    table.Load(run.folder.Path("demand.dat"));
    if (table.Matrices().size() != kBlocks) state.SkipWithError("blocks not read");
    state.counters["parts"] = table.GetLoadPartCount();
    state.PauseTiming();
    table = CDemandTable(0);
    state.ResumeTiming();
  }
  SetCounters(state, run);
}
BENCHMARK(BM_DemandTableLoad)->Arg(1)->Arg(10)->ArgNames({"stride"})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DemandEditorSwitchBlock(benchmark::State& state) {
  Run& run = RunFor(static_cast<int>(state.range(0)));
  std::unique_ptr<CDemandSheet> sheet = Open(run);
  sheet->TotalPage().WaitForRead();
  auto* list = sheet->TotalPage().findChild<QListWidget*>(QStringLiteral("1085"));
  int line = 0;
  for (auto _ : state) {
    line = (line + 1) % kBlocks;
    list->setCurrentRow(line);
    QApplication::processEvents();
  }
  SetCounters(state, run);
}
BENCHMARK(BM_DemandEditorSwitchBlock)->Arg(1)->Arg(10)->ArgNames({"stride"})->Unit(benchmark::kMillisecond)->UseRealTime();

// The file as it is, read and written back through the atomic save: what any rewrite of it costs
// at the least, side by side with the sheet's edits below.
void BM_DemandFileReadAndWrite(benchmark::State& state) {
  Run& run = RunFor(static_cast<int>(state.range(0)));
  const std::string path = run.folder.Path("demand.dat");
  for (auto _ : state) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) state.SkipWithError("not read");
    platform::AtomicSave save;
    save.Open(path).WriteBytes(bytes);
    if (!save.Commit()) state.SkipWithError("not written");
  }
  SetCounters(state, run);
}
BENCHMARK(BM_DemandFileReadAndWrite)->Arg(1)->Arg(10)->ArgNames({"stride"})->Unit(benchmark::kMillisecond)->UseRealTime();

// The sheet's OK after one edit: the file read again from disk, the edit made in its text, the file
// written. Arg 0: a demand changed in the first block; 1: a demand typed for a pair no block lists
// (zone 0 to itself), which every block gains.
void BM_DemandEditorEdit(benchmark::State& state) {
  Run& run = RunFor(static_cast<int>(state.range(0)));
  const bool addPair = state.range(1) == 1;
  const std::string path = run.folder.Path("demand.dat");
  const std::string original = test_files::ReadBytes(path);
  std::unique_ptr<CDemandSheet> sheet = Open(run);
  sheet->TotalPage().WaitForRead();
  sheet->TotalPage().Grid().SetItemText(1, addPair ? 1 : 2, QStringLiteral("77"));
  // What the pages changed, written as the sheet's OK has the files' owner write it.
  CDemandFileEdits total;
  CDemandFileEdits truck;
  sheet->saveEdits = [&](const CDemandFileEdits& t, const CDemandFileEdits& k) {
    total = t;
    truck = k;
    return true;
  };
  sheet->accept();
  session::CProjectFiles owner;
  const CDtaParams& params = *run.demand.GetParams();
  for (auto _ : state) {
    // The file as it was, on the disk: its writing is not the edit's.
    state.PauseTiming();
    platform::AtomicSave restore;
    restore.Open(path).WriteBytes(original);
    if (!restore.Commit()) state.SkipWithError("not restored");
    state.ResumeTiming();
    if (owner.SaveDemandEdits(params, 0, total, truck).written.size() != 1) state.SkipWithError("not written");
  }
  SetCounters(state, run);
  state.counters["bytes_changed"] =
      static_cast<double>(test_files::ReadBytes(path).size()) - static_cast<double>(original.size());
  test_files::WriteBytes(path, original);
}
BENCHMARK(BM_DemandEditorEdit)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({10, 0})
    ->Args({10, 1})
    ->ArgNames({"stride", "add_pair"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

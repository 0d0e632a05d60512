// The open the user waits for, through the document, on a city's run folder with large
// observation files.
//
// The scenario: bench_docsave's (the DTA grid, 100 x 100 nodes, a sensor on every 10th link: 3,960
// sensors; the network file about 15 MB; dtaParam.dat, demand.dat, varcov.dat with every sensor's
// and OD pair's variance), with flow.dat and speed.dat holding every sensor's value for a day:
//   DocumentOpen/blocks:96    quarter hours (about 10 MB together), as bench_docsave's;
//   DocumentOpen/blocks:1440  one-minute blocks (about 150 MB together).
// Each run opens the network file with the document's own OnOpenDocument (the recovery, the read
// of the network, the look at the positional inputs), `opens` times; a question or a message at
// the open fails the benchmark. Counters (medians over the opens): open_ms (wall), open_cpu_ms
// (process CPU), open_peak_MB (the most resident memory of the process, from getrusage, after the
// last open: the network and the look together). The files stay in the page cache between opens.
//
//   build-bench/bench/bench_docopen --benchmark_filter='DocumentOpen/blocks:1440/'
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ZKTDoc.h"
#include "bench/DtaGridFiles.h"
#include "bench/NetworkSave.h"
#include "network/TrafficNetwork.h"
#include "platform/CLocale.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/UserDialogs.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSensorEveryNthLink = 10;

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
          static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6) *
         1000.0;
}

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One block a `spacing` seconds for the day, every sensor's value in each.
std::string ObservationFile(int sensors, int blocks, int spacing, const char* value) {
  std::string text;
  for (int j = 0; j < blocks; ++j) {
    platform::AppendFormatC(text, "%d\r\n{\r\n", spacing * j);
    for (int i = 0; i < sensors; ++i) platform::AppendFormatC(text, "\t%d\t1\t%s\r\n", i, value);
    text += "}\r\n";
  }
  return text;
}

struct Scenario {
  test_files::TempFolder folder{"bench-docopen"};
  std::string networkPath;
  double megabytes = 0.0;

  explicit Scenario(int blocks) {
    dta_grid::CDtaGridScenario grid = dta_grid::BuildDtaGrid(100, 5);
    CTrafficNetwork& net = *grid.network;
    const int sensors = dta_grid::AddGridSensors(net, kSensorEveryNthLink);
    networkPath = folder.Path("grid.dat");
    if (!bench_files::SaveNetwork(net, networkPath, "grid").ok) std::abort();
    dta_grid::CGridRunShape shape;
    shape.destinationsPerZone = 25;
    const std::vector<std::pair<int, int>> pairs = dta_grid::GridDemandPairs(net, shape.destinationsPerZone);
    std::string params = test_files::ReadBytes(std::filesystem::path(CORVANE_BENCH_SOURCE_DIR) / ".." / "examples" /
                                               "sample" / "dtaParam.dat");
    const std::string named = "NetworkFile = \"sample.dat\"";
    params.replace(params.find(named), named.size(), "NetworkFile = \"grid.dat\"");
    std::string variances;
    for (int i = 0; i < sensors; ++i) variances += i == 0 ? "100" : " 100";
    variances += "\r\n";
    for (std::size_t k = 0; k < pairs.size(); ++k) variances += k == 0 ? "1e+05" : " 1e+05";
    variances += "\r\n";
    const int spacing = 86400 / blocks;
    const std::string flows = ObservationFile(sensors, blocks, spacing, "60");
    const std::string speeds = ObservationFile(sensors, blocks, spacing, "12.5");
    megabytes = static_cast<double>(flows.size() + speeds.size()) / 1e6;
    folder.Write("dtaParam.dat", params);
    folder.Write("demand.dat", test_files::Crlf(dta_grid::GridDemandFile(pairs, shape)));
    folder.Write("flow.dat", flows);
    folder.Write("speed.dat", speeds);
    folder.Write("varcov.dat", variances);
    std::fprintf(stderr, "scenario: %d sensors, %d blocks; flow.dat + speed.dat %.1f MB\n", sensors, blocks, megabytes);
  }
};

Scenario& TheScenario(int blocks) {
  static std::map<int, std::unique_ptr<Scenario>> made;
  std::unique_ptr<Scenario>& s = made[blocks];
  if (!s) s = std::make_unique<Scenario>(blocks);
  return *s;
}

bool failed = false;

void DocumentOpen(benchmark::State& state) {
  const int blocks = static_cast<int>(state.range(0));
  const int opens = static_cast<int>(state.range(1));
  Scenario& s = TheScenario(blocks);
  platform::ScriptedUserDialogs answers;
  std::vector<double> wall, cpu;
  for (auto _ : state) {
    for (int k = 0; k < opens; ++k) {
      auto doc = std::make_unique<CZKTDoc>();
      std::optional<platform::ScopedUserDialogs> installed;
      installed.emplace(answers);
      const double c0 = CpuMs();
      const auto t0 = Clock::now();
      bool opened = false;
      try {
        opened = doc->OnOpenDocument(s.networkPath);
      } catch (const platform::ScriptedUserDialogs::Unscripted& said) {
        failed = true;
        state.SkipWithError((std::string("the open said something: ") + said.what()).c_str());
        return;
      }
      const auto t1 = Clock::now();
      const double c1 = CpuMs();
      if (!opened) std::abort();
      wall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      cpu.push_back(c1 - c0);
      installed.reset();
      doc.reset();
    }
    state.SetIterationTime(Median(wall) / 1000.0);
  }
  state.counters["open_ms"] = Median(wall);
  state.counters["open_cpu_ms"] = Median(cpu);
  state.counters["open_peak_MB"] = PeakMb();
  state.counters["files_MB"] = s.megabytes;
  std::fprintf(stderr, "DocumentOpen %d blocks, %d opens: wall median %.1f ms (min %.1f, max %.1f), cpu median %.1f ms\n",
               blocks, opens, Median(wall), *std::min_element(wall.begin(), wall.end()),
               *std::max_element(wall.begin(), wall.end()), Median(cpu));
}
BENCHMARK(DocumentOpen)
    ->Args({96, 9})
    ->Args({1440, 9})
    ->ArgNames({"blocks", "opens"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  dta_grid::PrepareRunBenchEnvironment(CORVANE_BENCH_SOURCE_DIR "/..", "corvane-bench-docopen");
  QApplication app(argc, argv);
  // The settings the network's segments take their defaults from, for the scenarios and the opens.
  const test_settings::ScopedUserSettings settings;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return failed ? 1 : 0;
}

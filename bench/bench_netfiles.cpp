// The own network file at city scale: the 200 x 200 grid of GridNetwork.h (about 160,000 links,
// each one segment of three lanes) saved with signal.txt and read back with completion, signal
// file, signal plans and id pools. Reports lines per second, bytes per second and the file size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GridNetwork.h"
#include "NetworkSave.h"
#include "netfiles/NetworkFileReader.h"
#include "netfiles/NetworkFileWriter.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/TextFile.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

constexpr int kGrid = 200;
constexpr double kSpacing = 200.0;

namespace fs = std::filesystem;

fs::path Folder() {
  static const test_files::TempFolder folder("bench-netfiles");
  return folder.Root();
}

std::string NetworkPath() { return (Folder() / "grid.dat").string(); }

// The grid, built once; segments read the user settings, kept away from the user's own file.
CTrafficNetwork& Grid() {
  static std::unique_ptr<CTrafficNetwork> grid = [] {
    test_settings::ScopedUserSettings settings;
    return bench_grid::Build(kGrid, kSpacing);
  }();
  return *grid;
}

struct FileFigures {
  double lines = 0;
  double bytes = 0;
};

FileFigures Measure(const std::string& path) {
  std::string bytes;
  platform::ReadWholeFile(path, bytes);
  FileFigures f;
  f.bytes = static_cast<double>(bytes.size());
  for (char c : bytes) f.lines += c == '\n' ? 1 : 0;
  return f;
}

void SetCounters(benchmark::State& state, const FileFigures& f) {
  state.counters["lines_per_s"] = benchmark::Counter(f.lines, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB_per_s"] = benchmark::Counter(f.bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MB"] = f.bytes / 1e6;
  state.counters["lines"] = f.lines;
}

// Renumbering, topology rebuild, signal plans, signal.txt and the network file to temporary files
// renamed into place (synced to disk).
void BM_SaveNetworkFile(benchmark::State& state) {
  CTrafficNetwork& net = Grid();
  for (auto _ : state) {
    const CWriteResult result = bench_files::SaveNetwork(net, NetworkPath(), "grid");
    if (!result.ok) state.SkipWithError(result.ErrorText().c_str());
  }
  SetCounters(state, Measure(NetworkPath()));
  state.counters["links"] = static_cast<double>(net.Links().size());
}
BENCHMARK(BM_SaveNetworkFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The atomic save itself on files small enough that its own steps (temporaries synced to disk,
// backups, renames, folders synced) are nearly all of the time: arg files of 4 KB each, every one
// existing already, saved together.
void BM_SaveSmallFiles(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string bytes(4096, 'x');
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back((Folder() / ("small-" + std::to_string(i) + ".dat")).string());
  for (const std::string& path : paths) test_files::WriteBytes(path, bytes);
  for (auto _ : state) {
    platform::AtomicSave save;
    for (const std::string& path : paths) save.Open(path).WriteBytes(bytes);
    if (!save.Commit()) state.SkipWithError(save.Error().c_str());
  }
}
BENCHMARK(BM_SaveSmallFiles)->ArgName("files")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reset, parse into the network, completion, extents, signal.txt, signal plans, id pools.
void BM_ReadNetworkFile(benchmark::State& state) {
  if (!fs::exists(NetworkPath())) bench_files::SaveNetwork(Grid(), NetworkPath(), "grid");
  auto net = std::make_unique<CTrafficNetwork>();
  for (auto _ : state) {
    const CReadResult result = ReadNetworkFile(*net, NetworkPath());
    if (!result.IsWhole()) state.SkipWithError("the grid did not read back whole");
  }
  SetCounters(state, Measure(NetworkPath()));
  state.counters["links"] = static_cast<double>(net->Links().size());
}
BENCHMARK(BM_ReadNetworkFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

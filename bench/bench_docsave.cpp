// The save the user waits for, through the document, side by side with what rewriting the same
// files costs.
//
// The scenario: the DTA grid (bench/DtaGridScenario.h, 100 x 100 nodes, 400 zones) with a sensor
// on every 10th link (3,960 sensors), written as a run folder: the network file (about 15 MB), its
// signal.txt, dtaParam.dat for 07:00 to 08:00, flow.dat and speed.dat holding every sensor's value
// for a day of quarter hours (96 blocks, 10.2 MB together), varcov.dat with every sensor's and OD
// pair's variance, and the other run inputs a set-up reads. The document opens the network file as
// a user opens it. No save of the scenario asks anything: a question (a message box the scripted
// dialogs, installed over the document's own, have no answer for) fails the benchmark, with the
// question's text, and the program's exit code.
//
// DocumentSave/edit:<e>/pairs:<n> times, n times over, the document's own OnFileSave() after
//   0  nothing changed but the modified mark;
//   1  sensor 1 deleted (every value after it moves in the positional files);
//   2  one flow typed through SetSensorObservations, as 检测数据录入 takes it (over the periods and
//      the observation files the dialog reads, no DTA set prepared);
//   3  a flow and a speed typed, likewise;
// and for
//   4  one dtaParam.dat key changed through 系统参数设置's writer (CProjectFiles::SaveRunParameters);
// each alternately with the baselines, in one process, as paired runs:
//   rr  a plain read-and-rewrite: the files the old design wrote on every save (the network file,
//       signal.txt, flow.dat, speed.dat, varcov.dat; for edit 4 dtaParam.dat) read whole and
//       written back through one platform::AtomicSave with its journal, in a copy of the folder
//       (as wr);
//   wr  every one of those files written whole from memory with this build's writers: the network
//       prepared and written (PrepareNetworkSave, AddNetworkSave) from a network of its own,
//       flow.dat and speed.dat formatted from their parsed values in the layout the files had when
//       they were written whole, varcov.dat as read, in one AtomicSave (for edit 4: the whole file
//       formatted from the parameters, FormatDtaParamFile, after a read of the file). It is what a
//       whole rewrite would cost today, not what the old design cost: its number formatting was
//       slower, and this build's writers are not it.
// Between runs, outside the timing, every file is put back as it was and synced to the disk, and
// the document opens the files again, as a user reopens files another program put back. The order of the three runs
// turns each pair, so that neither side always follows the restore.
//
// Counters (milliseconds of wall time; medians over the pairs): save_ms, rr_ms, wr_ms; ratio_rr and
// ratio_wr, the median of the pairs' ratios save / baseline, with their smallest and largest
// (_min, _max); save_cpu_ms, rr_cpu_ms (process CPU); save_minflt, rr_minflt (minor page faults of
// one run), save_peak_MB, rr_peak_MB (the most heap a run held on top of what was held before it,
// counted through operator new). A table of the same goes to standard error.
//
// The machine may be shared: run a case per process and repeat, e.g.
//   build-bench/bench/bench_docsave --benchmark_filter='DocumentSave/edit:1/'
// Under callgrind, only the save: CORVANE_BENCH_PAIRS=1 and --toggle-collect='CZKTDoc::OnFileSave()'.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/ZKTDoc.h"
#include "bench/DtaGridFiles.h"
#include "bench/NetworkSave.h"
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "netfiles/NetworkFileWriter.h"
#include "netfiles/WriteResult.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextFile.h"
#include "platform/UserDialogs.h"
#include "session/ObservationTables.h"
#include "session/ProjectFiles.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

// The heap the program holds through operator new, and the most it held since the last mark: how
// much memory a save takes on top of what the document holds.
namespace heap {
std::atomic<long long> held{0};
std::atomic<long long> peak{0};
void Note(long long bytes) {
  const long long now = held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  long long top = peak.load(std::memory_order_relaxed);
  while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
  }
}
void* Allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  Note(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
void Free(void* p) {
  if (p == nullptr) return;
  Note(-static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace heap

void* operator new(std::size_t size) { return heap::Allocate(size); }
void* operator new[](std::size_t size) { return heap::Allocate(size); }
void operator delete(void* p) noexcept { heap::Free(p); }
void operator delete[](void* p) noexcept { heap::Free(p); }
void operator delete(void* p, std::size_t) noexcept { heap::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::Free(p); }

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSensorEveryNthLink = 10;
constexpr int kDay = 96;  // quarter hours in the observation files
constexpr int kTypedSensor = 2000;
constexpr std::size_t kTypedPeriod = 2;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Usage {
  double cpuMs = 0.0;
  long minorFaults = 0;
};

Usage UsageNow() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  Usage now;
  now.cpuMs = (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6) *
              1000.0;
  now.minorFaults = u.ru_minflt;
  return now;
}

// One timed run: wall, CPU, minor faults, and the most heap it held on top of what there was.
struct Run {
  double wallMs = 0.0;
  double cpuMs = 0.0;
  double minorFaults = 0.0;
  double peakMb = 0.0;
};

template <class F>
Run Timed(F&& f) {
  const long long held = heap::held.load();
  heap::peak.store(held);
  const Usage u0 = UsageNow();
  const auto t0 = Clock::now();
  f();
  const auto t1 = Clock::now();
  const Usage u1 = UsageNow();
  return {Ms(t1 - t0), u1.cpuMs - u0.cpuMs, static_cast<double>(u1.minorFaults - u0.minorFaults),
          static_cast<double>(heap::peak.load() - held) / 1e6};
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const std::size_t lo = static_cast<std::size_t>(std::floor(at));
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}
double Median(const std::vector<double>& v) { return Quantile(v, 0.5); }

void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The run folder, written once per process, with the bytes of every file a save may change.
struct Scenario {
  test_settings::ScopedUserSettings settings;
  test_files::TempFolder folder{"bench-docsave"};
  dta_grid::CDtaGridScenario grid;  // the network the whole rewrite writes from
  std::string networkPath;
  int sensors = 0;
  // Every file of the folder as written, by name.
  std::vector<std::pair<std::string, std::string>> files;
  // flow.dat and speed.dat parsed, for the whole rewrite.
  CObservationMap flows;
  CObservationMap speeds;
  double megabytes = 0.0;

  std::string Path(const std::string& name) const { return folder.Path(name); }
  // The same files in a folder of their own, which the baselines read and write: the document's
  // files change only by its own saves and by Restore (which puts back bytes, not files), as a
  // user's would, so that it never takes a baseline's rewrite for another window's save.
  std::string BaselinePath(const std::string& name) const { return folder.Path("baseline/" + name); }
  const std::string& Bytes(const std::string& name) const {
    for (const auto& [n, bytes] : files)
      if (n == name) return bytes;
    std::abort();
  }

  Scenario() {
    grid = dta_grid::BuildDtaGrid(100, 5);
    CTrafficNetwork& net = *grid.network;
    sensors = dta_grid::AddGridSensors(net, kSensorEveryNthLink);
    networkPath = folder.Path("grid.dat");
    if (!bench_files::SaveNetwork(net, networkPath, "grid").ok) std::abort();

    // The demand of the grid's run benchmarks.
    dta_grid::CGridRunShape shape;
    shape.destinationsPerZone = 25;
    const std::vector<std::pair<int, int>> pairs = dta_grid::GridDemandPairs(net, shape.destinationsPerZone);
    std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
    const auto replace = [&](const std::string& from, const std::string& to) {
      const std::size_t at = params.find(from);
      if (at == std::string::npos) std::abort();
      params.replace(at, from.size(), to);
    };
    replace("StopSimulation = 09:00:00", "StopSimulation = 08:00:00");
    replace("NetworkFile = \"sample.dat\"", "NetworkFile = \"grid.dat\"");
    replace("RandomIterNum = 2", "RandomIterNum = 0");
    // varcov.dat: the sensors' variances on its first line, the OD pairs' on its second, as the
    // sample's.
    std::string variances;
    for (int i = 0; i < sensors; ++i) variances += i == 0 ? "100" : " 100";
    variances += "\n";
    for (std::size_t k = 0; k < pairs.size(); ++k) variances += k == 0 ? "1e+05" : " 1e+05";
    variances += "\n";
    const auto crlf = [](const std::string& text) { return test_files::Crlf(text); };
    files = {
        {"grid.dat", folder.Read("grid.dat")},
        {"signal.txt", folder.Read("signal.txt")},
        {"dtaParam.dat", params},
        {"BehavioralParameters.dat", test_files::ReadBytes(session_test::SampleFolder() / "BehavioralParameters.dat")},
        {"socioeco.dat", test_files::ReadBytes(session_test::SampleFolder() / "socioeco.dat")},
        {"demand.dat", crlf(dta_grid::GridDemandFile(pairs, shape))},
        {"truck_demand.dat", ""},
        {"flow.dat", crlf(dta_grid::GridObservationFile(sensors, kDay, 60.0))},
        {"speed.dat", crlf(dta_grid::GridObservationFile(sensors, kDay, 12.5))},
        {"est_lg_flow.dat", ""},
        {"linktime.dat", crlf("25200 60 60\n{\n}\n")},
        {"incident.dat", crlf("{\n}\n")},
        {"fmatrix.dat", ""},
        {"varcov.dat", crlf(variances)},
    };
    Restore();
    CObservationIndex index;
    ReadObservationFile(Path("flow.dat"), ObservationValue::WholeCount, 0, true, flows, index);
    index.Clear();
    ReadObservationFile(Path("speed.dat"), ObservationValue::Real, 0, true, speeds, index);
    megabytes = static_cast<double>(Bytes("flow.dat").size() + Bytes("speed.dat").size()) / 1e6;
    std::fprintf(stderr, "scenario: %d sensors; grid.dat %.1f MB, flow.dat + speed.dat %.1f MB, varcov.dat %.0f kB\n",
                 sensors, static_cast<double>(Bytes("grid.dat").size()) / 1e6, megabytes,
                 static_cast<double>(Bytes("varcov.dat").size()) / 1e3);
  }

  // Every file as written, on the disk; what runs and saves left beside them goes.
  void Restore() const {
    std::filesystem::create_directories(folder.Root() / "baseline");
    for (const auto& [name, bytes] : files) {
      for (const std::string& path : {Path(name), BaselinePath(name)}) {
        if (!std::filesystem::exists(path) || test_files::ReadBytes(path) != bytes) test_files::WriteBytes(path, bytes);
        SyncFile(path);
      }
    }
    std::filesystem::remove(Path("paths.dat"));
    SyncFile(folder.Root().string());
    SyncFile((folder.Root() / "baseline").string());
  }
};

Scenario& TheScenario() {
  static const std::unique_ptr<Scenario> made = std::make_unique<Scenario>();
  return *made;
}

// The files the old design wrote on every save, read whole and written back in one transaction.
void ReadAndRewrite(const Scenario& s, const std::vector<std::string>& names) {
  platform::AtomicSave save;
  save.SetJournalFolder((s.folder.Root() / "baseline").string());
  for (const std::string& name : names) {
    std::string bytes;
    if (!platform::ReadWholeFile(s.BaselinePath(name), bytes)) std::abort();
    save.Open(s.BaselinePath(name)).WriteBytes(bytes);
  }
  if (!CommitSave(save).ok) std::abort();
}

// An observation file written whole from a map, in the layout such files had (flows as whole
// counts, speeds with two decimals).
void WriteObservations(platform::TextFileWriter& file, ObservationValue conversion, const CObservationMap& map) {
  std::string text;
  for (const auto& [interval, values] : map) {
    text.clear();
    platform::AppendFormatC(text, "%d\n{\n", interval.GetStart().GetSecondsOfDay());
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (conversion == ObservationValue::WholeCount) {
        platform::AppendFormatC(text, "\t%d\t1\t%d\n", static_cast<int>(i), static_cast<int>(values[i]));
      } else {
        platform::AppendFormatC(text, "\t%d\t1\t%.2f\n", static_cast<int>(i), values[i]);
      }
    }
    text += "}\n";
    file.Write(text);
  }
}

// Every file written whole with this build's writers: the network and its signal.txt from memory,
// the observations from their values, varcov.dat as it is, in one transaction.
void WholeRewrite(Scenario& s) {
  CTrafficNetwork& net = *s.grid.network;
  const std::string signalBytes = PrepareNetworkSave(net);
  platform::AtomicSave save;
  save.SetJournalFolder((s.folder.Root() / "baseline").string());
  AddNetworkSave(save, net, s.BaselinePath("grid.dat"), "grid", signalBytes);
  WriteObservations(save.Open(s.BaselinePath("flow.dat")), ObservationValue::WholeCount, s.flows);
  WriteObservations(save.Open(s.BaselinePath("speed.dat")), ObservationValue::Real, s.speeds);
  save.Open(s.BaselinePath("varcov.dat")).WriteBytes(s.Bytes("varcov.dat"));
  if (!CommitSave(save).ok) std::abort();
}

// The document on the scenario's folder, opened as a user opens it. The scripted answers go in
// over the dialogs the document installs for itself: a question then throws instead of waiting
// for a modal box nobody answers.
struct OpenDocument {
  platform::ScriptedUserDialogs answers;
  std::optional<platform::ScopedUserDialogs> installed;
  std::unique_ptr<CZKTDoc> doc;

  void Open(const Scenario& s) {
    installed.reset();
    doc.reset();
    doc = std::make_unique<CZKTDoc>();
    installed.emplace(answers);
    if (!doc->OnOpenDocument(s.networkPath)) std::abort();
  }
  std::size_t Asked() const { return answers.Log().size(); }
  ~OpenDocument() {
    installed.reset();
    doc.reset();
  }
};

// A benchmark that failed (a save asked a question): the program's exit code says so.
bool failed = false;

struct Series {
  std::vector<double> wall, cpu, faults, peak;
  void Add(const Run& r) {
    wall.push_back(r.wallMs);
    cpu.push_back(r.cpuMs);
    faults.push_back(r.minorFaults);
    peak.push_back(r.peakMb);
  }
};

const char* kEditNames[] = {"plain save", "sensor 1 deleted", "one flow typed", "a flow and a speed typed",
                            "one dtaParam.dat key"};

void DocumentSave(benchmark::State& state) {
  const int edit = static_cast<int>(state.range(0));
  // CORVANE_BENCH_PAIRS overrides the number of pairs (1 under callgrind).
  const char* pairsOverride = std::getenv("CORVANE_BENCH_PAIRS");
  const int pairs = pairsOverride != nullptr ? std::atoi(pairsOverride) : static_cast<int>(state.range(1));
  Scenario& s = TheScenario();
  s.Restore();
  OpenDocument d;
  d.Open(s);
  const bool typed = edit == 2 || edit == 3;
  const std::vector<std::string> written = edit == 4 ? std::vector<std::string>{"dtaParam.dat"}
                                                     : std::vector<std::string>{"grid.dat", "signal.txt", "flow.dat",
                                                                                "speed.dat", "varcov.dat"};
  const std::string paramPath = s.Path("dtaParam.dat");
  const CDtaParams paramsBefore = RunParamsOf(s.networkPath);
  CDtaParams paramsAfter = paramsBefore;
  paramsAfter.MaxSPSAIter = paramsBefore.MaxSPSAIter + 1;

  Series save, rr, wr;
  std::vector<double> ratioRr, ratioWr;
  int typedValue = 0;
  for (auto _ : state) {
    for (int p = 0; p < pairs; ++p) {
      // The edit, on the files as they were written, outside the timing.
      const auto prepare = [&] {
        s.Restore();
        // Restore puts back the bytes a save changed, as another program would: the document
        // reads the files again, as the user reopens them (a document that kept the stamps of
        // the files it wrote would rightly take them for another window's save).
        if (edit != 4) d.Open(s);
        if (edit == 1) {
          CTrafficNetwork& net = d.doc->Network();
          net.DeleteSensor(net.FindSensor(1));
        } else if (typed) {
          // As 检测数据录入 reads the periods and the observation files before it shows a sensor.
          std::vector<CTimeInterval> periods;
          if (!d.doc->GetObservationPeriods(periods)) std::abort();
          std::vector<double> flows, speeds;
          d.doc->GetSensorObservations(kTypedSensor, flows, speeds);
          ++typedValue;
          flows.at(kTypedPeriod) = 61.0 + typedValue % 2;
          if (edit == 3) speeds.at(kTypedPeriod) = 7.25 + 0.5 * (typedValue % 2);
          d.doc->SetSensorObservations(kTypedSensor, flows, speeds);
          if (!d.doc->Dta().Observations.HasEnteredValues()) std::abort();
        }
        d.doc->MarkModified(true);
      };
      const auto runSave = [&] {
        prepare();
        Run r;
        if (edit == 4) {
          r = Timed([&] {
            const session::CFilesWritten w = d.doc->Dta().Files.SaveRunParameters(paramPath, paramsBefore, paramsAfter);
            if (!w.ok || w.written.size() != 1) std::abort();
          });
        } else {
          r = Timed([&] {
            if (!d.doc->OnFileSave()) std::abort();
          });
          if (typed && d.doc->Dta().Observations.HasEnteredValues()) std::abort();
        }
        save.Add(r);
        return r;
      };
      const auto runRr = [&] {
        s.Restore();
        const Run r = Timed([&] { ReadAndRewrite(s, written); });
        rr.Add(r);
        return r;
      };
      const auto runWr = [&] {
        s.Restore();
        const Run r = Timed([&] {
          if (edit == 4) {
            // As a whole-file writer does: read what the file was, then write it whole.
            std::string before;
            platform::ReadWholeFile(s.BaselinePath("dtaParam.dat"), before);
            platform::AtomicSave whole;
            whole.Open(s.BaselinePath("dtaParam.dat")).Write(FormatDtaParamFile(paramsAfter));
            if (!whole.Commit()) std::abort();
          } else {
            WholeRewrite(s);
          }
        });
        wr.Add(r);
        return r;
      };
      Run a, b, c;
      try {
        switch (p % 3) {
          case 0: a = runSave(); b = runRr(); c = runWr(); break;
          case 1: b = runRr(); c = runWr(); a = runSave(); break;
          default: c = runWr(); a = runSave(); b = runRr(); break;
        }
      } catch (const platform::ScriptedUserDialogs::Unscripted& question) {
        failed = true;
        state.SkipWithError((std::string("the save asked a question: ") + question.what()).c_str());
        s.Restore();
        return;
      }
      ratioRr.push_back(a.wallMs / b.wallMs);
      ratioWr.push_back(a.wallMs / c.wallMs);
    }
    state.SetIterationTime(Median(save.wall) / 1000.0);
  }
  s.Restore();

  state.counters["save_ms"] = Median(save.wall);
  state.counters["rr_ms"] = Median(rr.wall);
  state.counters["wr_ms"] = Median(wr.wall);
  state.counters["ratio_rr"] = Median(ratioRr);
  state.counters["ratio_rr_min"] = Quantile(ratioRr, 0.0);
  state.counters["ratio_rr_max"] = Quantile(ratioRr, 1.0);
  state.counters["ratio_wr"] = Median(ratioWr);
  state.counters["save_cpu_ms"] = Median(save.cpu);
  state.counters["rr_cpu_ms"] = Median(rr.cpu);
  state.counters["save_minflt"] = Median(save.faults);
  state.counters["rr_minflt"] = Median(rr.faults);
  state.counters["save_peak_MB"] = Median(save.peak);
  state.counters["rr_peak_MB"] = Median(rr.peak);
  state.counters["pairs"] = static_cast<double>(ratioRr.size());

  const auto line = [](const char* name, const std::vector<double>& v) {
    std::fprintf(stderr, "  %-22s median %8.1f  p25 %8.1f  p75 %8.1f  min %8.1f  max %8.1f\n", name, Median(v),
                 Quantile(v, 0.25), Quantile(v, 0.75), Quantile(v, 0.0), Quantile(v, 1.0));
  };
  std::fprintf(stderr, "DocumentSave edit %d (%s), %zu pairs:\n", edit, kEditNames[edit], ratioRr.size());
  line("save ms", save.wall);
  line("read-and-rewrite ms", rr.wall);
  line("whole rewrite ms", wr.wall);
  line("save cpu ms", save.cpu);
  line("read-and-rewrite cpu", rr.cpu);
  line("whole rewrite cpu", wr.cpu);
  line("save minflt", save.faults);
  line("read-and-rewrite mflt", rr.faults);
  line("save heap peak MB", save.peak);
  line("read-and-rewrite MB", rr.peak);
  line("whole rewrite MB", wr.peak);
  std::fprintf(stderr, "  %-22s median %8.3f  p25 %8.3f  p75 %8.3f  min %8.3f  max %8.3f\n", "save / rr", Median(ratioRr),
               Quantile(ratioRr, 0.25), Quantile(ratioRr, 0.75), Quantile(ratioRr, 0.0), Quantile(ratioRr, 1.0));
  std::fprintf(stderr, "  %-22s median %8.3f  p25 %8.3f  p75 %8.3f  min %8.3f  max %8.3f\n", "save / wr", Median(ratioWr),
               Quantile(ratioWr, 0.25), Quantile(ratioWr, 0.75), Quantile(ratioWr, 0.0), Quantile(ratioWr, 1.0));
}
BENCHMARK(DocumentSave)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {15}})
    ->ArgNames({"edit", "pairs"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  dta_grid::PrepareRunBenchEnvironment(CORVANE_BENCH_SOURCE_DIR "/..", "corvane-bench-docsave");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return failed ? 1 : 0;
}

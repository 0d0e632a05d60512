// The application's document and view on the DTA grid (bench/DtaGridScenario.h: 100 x 100 nodes,
// 400 zones) with 100,000 trips an hour written as a run folder (network file, dtaParam.dat for
// 07:00 to 08:00, demand.dat), opened as a user opens it.
//
// - GuiWhileTask/<code>: while task 5 or 6 runs on the worker, the GUI thread's 10 ms timer ticks;
//   max_gap_ms is the longest time between two ticks (the GUI thread blocked), taken over the
//   first `seconds` of the task, after which it is cancelled; cancel_ms is the time from the
//   cancel to the worker's end.
// - AnimationTick/<quantity>: the historical-OD animation prepared by task 2 and started, its
//   simulation stepping ahead on its own thread, the view's timer slot called every 60 ms: a tick
//   takes the next state reached and redraws the window (whole grid in view) with the quantity's
//   layer (0 vehicles, 1 density, 2 speed). median_ms, p95_ms, max_ms over the ticks that showed a
//   new state (360 of them, an hour of 10 s advances); max_any_tick_ms over every tick;
//   states_per_s: how fast the states came; vehicles: the most in the network.
//
// Run one benchmark per process (--benchmark_filter) on a quiet machine; each builds its run folder
// and generates the path sets first (not timed).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "app/NetworkView.h"
#include "app/ProgressBar.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgProgress.h"
#include "bench/DtaGridScenario.h"
#include "bench/NetworkSave.h"
#include "netfiles/NetworkFileWriter.h"
#include "platform/ScriptedUserDialogs.h"
#include "session/TaskResult.h"
#include "supply/SimulationPicture.h"
#include "supply/SupplySimulator.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 900;
constexpr int kTripsPerHour = 100'000;

std::filesystem::path SampleFolder() {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : CORVANE_BENCH_SOURCE_DIR "/..") / "examples" / "sample";
}

std::string Crlf(const std::string& text) { return test_files::Crlf(text); }

// The grid's run folder: the network, the sample's run parameters cut to one hour, its behaviour
// parameters, and an hour of demand in four 15-minute tables between random zone pairs.
struct GridRunFolder {
  test_files::TempFolder folder{"bench-appdoc"};
  std::string networkPath;

  GridRunFolder() {
    dta_grid::CDtaGridScenario grid = dta_grid::BuildDtaGrid(100, 5);
    networkPath = folder.Path("grid.dat");
    bench_files::SaveNetwork(*grid.network, networkPath, "grid");
    std::string params = test_files::ReadBytes(SampleFolder() / "dtaParam.dat");
    const auto replace = [&](const std::string& from, const std::string& to) {
      const std::size_t at = params.find(from);
      if (at != std::string::npos) params.replace(at, from.size(), to);
    };
    replace("StopSimulation = 09:00:00", "StopSimulation = 08:00:00");
    replace("NetworkFile = \"sample.dat\"", "NetworkFile = \"grid.dat\"");
    test_files::WriteBytes(folder.Path("dtaParam.dat"), params);
    std::filesystem::copy(SampleFolder() / "BehavioralParameters.dat", folder.Root() / "BehavioralParameters.dat");
    const int zones = static_cast<int>(grid.zoneNodes.size());
    std::mt19937 random(20240607);
    std::uniform_int_distribution<int> zone(0, zones - 1);
    std::string demand =
        "# time(seconds since midnight) vehicle_type_code scaling_factor\n# {\n"
        "# \torigin_node destination_node current_interval_demand\n# }\n";
    constexpr int kTripsPerPair = 5;
    for (int k = 0; k < 4; ++k) {
      demand += std::to_string(7 * 3600 + k * 900) + " 0 1.0\n{\n";
      std::vector<std::pair<int, int>> pairs;
      while (static_cast<int>(pairs.size()) < kTripsPerHour / 4 / kTripsPerPair) {
        const int o = zone(random);
        const int d = zone(random);
        if (o != d) pairs.emplace_back(o, d);
      }
      std::sort(pairs.begin(), pairs.end());
      pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
      for (const auto& [o, d] : pairs) demand += "\t{" + std::to_string(o) + " " + std::to_string(d) + " 5}\n";
      demand += "}\n";
    }
    test_files::WriteBytes(folder.Path("demand.dat"), Crlf(demand));
  }
};

// A document and its view on the run folder, off screen, the whole grid in the window.
struct Window {
  test_settings::ScopedUserSettings settings;
  GridRunFolder run;
  std::unique_ptr<CZKTDoc> doc = std::make_unique<CZKTDoc>();
  std::unique_ptr<CZKTView> view;
  std::unique_ptr<CProgressBar> timeLine = std::make_unique<CProgressBar>();

  Window() {
    if (!doc->OnOpenDocument(run.networkPath)) std::abort();
    view = std::make_unique<CZKTView>(*doc);
    view->TimeLine = timeLine.get();
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(kWidth, kHeight);
    view->show();
    const QSize extra = view->size() - view->viewport()->size();
    view->resize(QSize(kWidth, kHeight) + extra);
    QCoreApplication::processEvents();
    view->OnInitialUpdate();
    // Path sets once, so that the timed tasks read them as every later run does.
    RunToTheEnd(session::kTaskHistoricalAnimation);
  }
  ~Window() {
    view.reset();
    doc.reset();
  }
  void RunToTheEnd(int code) {
    doc->StartTask(code);
    doc->WaitForTask();
    doc->FinishTask();
  }
};

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void GuiWhileTask(benchmark::State& state) {
  const int code = static_cast<int>(state.range(0));
  const auto budget = std::chrono::seconds(state.range(1));
  Window w;
  for (auto _ : state) {
    QTimer ticks;
    ticks.setInterval(10);
    auto last = std::chrono::steady_clock::now();
    double maxGap = 0.0;
    int count = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      const auto now = std::chrono::steady_clock::now();
      maxGap = std::max(maxGap, Ms(now - last));
      last = now;
      ++count;
    });
    const auto start = std::chrono::steady_clock::now();
    w.doc->StartTask(code);
    // The progress dialog polls as it does under a run command.
    CDlgProgress progress(w.doc->Feedback(), code, [&] { return w.doc->TaskDone(); });
    progress.setAttribute(Qt::WA_DontShowOnScreen);
    progress.show();
    ticks.start();
    last = std::chrono::steady_clock::now();
    while (w.doc->IsTaskRunning() && std::chrono::steady_clock::now() - start < budget)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ticks.stop();
    const auto cancelled = std::chrono::steady_clock::now();
    const bool ran = w.doc->IsTaskRunning();
    w.doc->Feedback().RequestCancel();
    w.doc->WaitForTask();
    const double cancelMs = Ms(std::chrono::steady_clock::now() - cancelled);
    // A cancelled output run says what stopped it: the message is answered, not waited for.
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    w.doc->FinishTask();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["max_gap_ms"] = maxGap;
    state.counters["ticks"] = count;
    state.counters["cancel_ms"] = ran ? cancelMs : -1.0;
    state.counters["done"] = w.doc->Feedback().GetDone();
  }
}
BENCHMARK(GuiWhileTask)->Args({5, 30})->Args({6, 30})->ArgNames({"task", "seconds"})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);

void AnimationTick(benchmark::State& state) {
  Window w;
  w.view->SetAnimationQuantity(static_cast<int>(state.range(0)));
  // The bench's own 60 ms timer calls the view's slot as the view's timer would, and times it.
  w.view->AnimationTimer().stop();
  for (auto _ : state) {
    std::vector<double> shown, idle;
    int vehicles = 0;
    const CSimulationPicture* last = nullptr;
    QTimer ticker;
    ticker.setInterval(CZKTView::kTimerMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const auto start = std::chrono::steady_clock::now();
      w.view->OnTimer();
      w.view->viewport()->repaint();
      const double ms = Ms(std::chrono::steady_clock::now() - start);
      const CSimulationPicture* now = w.doc->AnimationPicture();
      if (now != last) {
        shown.push_back(ms);
        if (now != nullptr) vehicles = std::max(vehicles, now->vehicleCount);
      } else {
        idle.push_back(ms);
      }
      last = now;
    });
    const auto begin = std::chrono::steady_clock::now();
    w.doc->SetAnimating(true);
    ticker.start();
    while (w.doc->IsAnimating() && shown.size() < 360) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ticker.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    w.doc->SetAnimating(false);
    std::vector<double> all = shown;
    all.insert(all.end(), idle.begin(), idle.end());
    std::sort(shown.begin(), shown.end());
    std::sort(all.begin(), all.end());
    state.SetIterationTime(seconds);
    state.counters["states"] = static_cast<double>(shown.size());
    state.counters["states_per_s"] = shown.size() / seconds;
    state.counters["median_ms"] = shown[shown.size() / 2];
    state.counters["p95_ms"] = shown[shown.size() * 95 / 100];
    state.counters["max_ms"] = shown.back();
    state.counters["idle_ticks"] = static_cast<double>(idle.size());
    state.counters["max_any_tick_ms"] = all.back();
    state.counters["vehicles"] = vehicles;
  }
}
BENCHMARK(AnimationTick)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"quantity"})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);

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

// Fuzz target: the link travel-time file on arbitrary bytes into the sample's travel-time table,
// then a window of it extracted, copied and written as impedances.
// Seed: examples/sample/linktime.dat. Run with -close_fd_mask=2.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSample.h"
#include "paths/LinkTimeTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  session_test::SampleSet& set = fuzz_sample::Sample();
  const std::string path = set.folder.Path("history.dat");
  if (!fuzz_sample::WriteInput(path, data, size)) return 0;
  CLinkTimeTable times;
  const int links = set.network.GetLinkCount();
  times.InitHistoricalTable(links, 150);
  times.InitSimulatedTable(links, 30);
  times.InitUpdatedTable(links, 30);
  times.SetFreeFlowSpeed(set.params().FreeFlowSpeed);
  times.SetParams(&set.params());
  times.SetNetwork(&set.network);
  times.SetTimeBase(set.params().StartSimulation, 60);
  times.ReadLinkTimeFile(path);
  const std::time_t start = set.params().StartSimulation.value;
  times.SeedWindowFromHistory(start, start + 1800);
  times.ExtractWindow(times.GetHistoricalKind(), start, start + 1800);
  times.CopyPeriods(start, start + 900);
  times.WriteImpedances(times.GetHistoricalKind(), 0, 30, set.folder.Path("impedance.dat"));
  return 0;
}

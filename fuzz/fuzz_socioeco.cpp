// Fuzz target: socioeco.dat on arbitrary bytes, read for the intervals and OD pairs of the sample:
// travellers drawn for every pair of two intervals (a count per pair as the generator asks), and
// the share of each class looked up.
// Seed: examples/sample/socioeco.dat. Run with -close_fd_mask=2.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dtainput/SocioEconomicData.h"
#include "fuzz/FuzzSample.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  session_test::SampleSet& set = fuzz_sample::Sample();
  if (!fuzz_sample::WriteInput(set.folder.Path("socioeco.dat"), data, size)) return 0;
  CSocioEconomicData travellers;
  travellers.SetParams(&set.params());
  travellers.RandomStream().SetSeed(1);
  for (int start : {25200, 26100}) {
    const CSocioEconomicData::Interval interval{start, start + 900};
    for (const auto& [index, pair] : set.demand().GetIndexToPair()) {
      std::unique_ptr<CTravellerSampleIterator> drawn =
          travellers.SampleTravellers(pair.first, pair.second, interval, static_cast<int>(index) * 7 + 3);
      for (drawn->First(); !drawn->IsDone(); drawn->Next()) travellers.GetShare(pair.first, pair.second, interval, drawn->CurrentItem()->Codes);
    }
  }
  return 0;
}

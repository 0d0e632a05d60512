// Fuzz target: the behaviour-parameter file on arbitrary bytes, then the model's choices with the
// parameters as read: first paths of trips between the sample's zones and the en-route choice.
// Seed: examples/sample/BehavioralParameters.dat. Run with -close_fd_mask=2.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSample.h"
#include "paths/BehaviorModel.h"
#include "paths/PathTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  session_test::SampleSet& set = fuzz_sample::Sample();
  const std::string path = set.folder.Path("behaviour.dat");
  if (!fuzz_sample::WriteInput(path, data, size)) return 0;
  CBehaviorModel model;
  model.ReadParams(path);
  model.SetPathTable(&set.paths());
  model.GetRandomStream().SetSeed(1);
  model.SetCoefficients(set.params().Beta1, set.params().Beta2, set.params().Beta3);
  for (int d : set.paths().GetDestinations()) {
    const CDestinationPaths* paths = set.paths().FindDestination(d);
    for (int l = 0; paths != nullptr && l < paths->GetLinkCount(); ++l) {
      const std::unique_ptr<std::vector<CPathCandidate>> candidates = set.paths().CollectOdPaths(l, d, set.Start());
      if (!candidates || candidates->empty()) continue;
      CTripContext trip;
      trip.DestinationNode = d;
      trip.ReferenceTime = static_cast<std::uint32_t>(set.Start());
      trip.TravellerAttr1 = static_cast<std::int16_t>(l % 3);
      trip.TravellerAttr2 = static_cast<std::int16_t>(l % 6);
      const CRouteChoice first = model.ComputePathShares(trip, *candidates);
      model.ComputeLogitChoice(trip, {first.firstLink, first.pathNumber - 1}, *candidates);
    }
  }
  return 0;
}

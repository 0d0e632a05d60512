// Fuzz target: the OD estimator's model files on arbitrary bytes, fmatrix.dat and varcov.dat (the
// input split at its first NUL byte; without one both files get all of it), read for the sample's
// sensors and OD pairs; then an estimation pass on the sample's counts and a prediction over eight
// intervals from a deviation, with the model as read.
// Seeds: examples/sample/fmatrix.dat, examples/sample/varcov.dat. Run with -close_fd_mask=2.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/TimeInterval.h"
#include "dtainput/SurveillanceData.h"
#include "estimation/AssignmentMatrixBuilder.h"
#include "estimation/OdEstimator.h"
#include "fuzz/FuzzSample.h"
#include "supply/OdIntervalTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  session_test::SampleSet& set = fuzz_sample::Sample();
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t split = nul != nullptr ? static_cast<std::size_t>(nul - data) : size;
  const std::uint8_t* second = nul != nullptr ? nul + 1 : data;
  const std::size_t secondSize = nul != nullptr ? size - split - 1 : size;
  if (!fuzz_sample::WriteInput(set.folder.Path("fmatrix.dat"), data, split) ||
      !fuzz_sample::WriteInput(set.folder.Path("varcov.dat"), second, secondSize))
    return 0;

  COdIntervalTable odTable;
  odTable.SetDemandStore(&set.demand());
  CAssignmentMatrixBuilder builder;
  builder.SetInputs(&set.network, &set.paths(), &set.store(), &set.moe().GetLinkFlows(), &odTable.GetUpdatedOdRecords(),
                    &set.demand());
  builder.SetIntervalLength(set.params().OdInterval);
  builder.SetStartTime(set.Start());
  builder.SetIntervalCount(8);
  CSurveillanceData observed;
  COdEstimator estimator;
  estimator.SetInputs(&set.params(), &odTable, &builder, &set.network, &observed);
  estimator.Setup();

  const CTimeInterval w = set.OdInterval(0);
  observed.SensorFlows()[CTimeInterval(w.GetStartSeconds(), w.GetStartSeconds())] = {60, 225, 71, 179, 181};
  double zero = 0.0;
  estimator.EstimateOd(w, zero, CTimeStampRecord());
  const std::size_t pairs = static_cast<std::size_t>(estimator.GetPairCount());
  std::vector<double> deviation(pairs);
  for (std::size_t j = 0; j < pairs; ++j) deviation[j] = j % 2 == 0 ? 50.0 : -50.0;
  estimator.SetDeviation(w, deviation);
  estimator.PredictOd(CTimeInterval(w.GetEndSeconds(), w.GetEndSeconds() + 8 * 900), CTimeStampRecord());
  return 0;
}

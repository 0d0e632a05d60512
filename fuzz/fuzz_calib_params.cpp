// Fuzz target: tmpCalibParams.dat on arbitrary bytes: the best vector read back, then written as a
// new line of another file and read from there again.
// Seed: fuzz/seeds/tmpCalibParams.dat (two iterations of the calibration on the sample). Run with
// -close_fd_mask=2.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/MathVector.h"
#include "estimation/EstimationController.h"
#include "fuzz/FuzzSample.h"
#include "platform/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  session_test::SampleSet& set = fuzz_sample::Sample();
  const std::string path = set.folder.Path("tmpCalibParams.dat");
  if (!fuzz_sample::WriteInput(path, data, size)) return 0;
  double best = 0.0;
  CMathVector theta;
  CEstimationController::ReadCalibParams(path, best, theta);
  if (theta.GetData().empty()) return 0;

  const std::string again = set.folder.Path("again.dat");
  platform::RemoveFile(again);
  CEstimationController::WriteCalibParams(again, best, theta);
  double bestAgain = 0.0;
  CMathVector thetaAgain;
  CEstimationController::ReadCalibParams(again, bestAgain, thetaAgain);
  return 0;
}

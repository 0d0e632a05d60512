// The calibration vector's file, tmpCalibParams.dat: the best line read back, lines appended.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MathVector.h"
#include "estimation/EstimationController.h"
#include "tests/support/TempFiles.h"

namespace {

using Vec = std::vector<double>;

// Each case is written to a file and read back through ReadCalibParams, which must hand over the
// smallest leading value and the rest of that line as theta.
TEST(CalibrationVector, TheBestLineOfTheCalibrationFile) {
  test_files::TempFolder dir;
  const struct {
    const char* name;
    std::string text;
    // Stays 1e8, with theta empty, unless some line's value is strictly below it: a line of
    // exactly 1e8 does not count.
    double best;
    Vec theta;
  } cases[] = {
      {"smallest value", "3.5\t1\t2\t\r\n1.25\t3\t4\t\r\n2\t5\t6\t\r\n", 1.25, {3, 4}},
      {"first of equal values", "2\t1\t\r\n2\t9\t\r\n", 2, {1}},
      {"blank lines and spaces", "\r\n   \r\n  7 1.5e+00 2.5e-01\t\r\n", 7, {1.5, 0.25}},
      {"nothing below 1e8", "1e8\t1\t\r\n2e8\t2\t\r\n", 1e8, {}},
      {"a value that is not a number", "nan\t1\t\r\n", 1e8, {}},
      {"empty file", "", 1e8, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither -1 nor 42 is expected by a case, so outputs left untouched would fail even where
    // nothing is found.
    double best = -1;
    CMathVector theta(Vec{42.0});
    CEstimationController::ReadCalibParams(dir.Write("calib.dat", c.text), best, theta);
    EXPECT_EQ(best, c.best);
    EXPECT_EQ(theta.GetData(), c.theta);
  }
  // A missing file must give the same result as an empty one, again overwriting both outputs.
  double best = -1;
  CMathVector theta(Vec{42.0});
  CEstimationController::ReadCalibParams(dir.Path("missing.dat"), best, theta);
  EXPECT_EQ(best, 1e8);
  EXPECT_TRUE(theta.GetData().empty());

  // Written lines append; the value six significant digits, the elements "%.4e".
  const std::string path = dir.Path("written.dat");
  CEstimationController::WriteCalibParams(path, 1234.5678, CMathVector(Vec{0.1, 273.0}));
  // An empty vector still leaves the tab after the value.
  CEstimationController::WriteCalibParams(path, 0.5, CMathVector(Vec{}));
  EXPECT_EQ(test_files::ReadBytes(path), "1234.57\t1.0000e-01\t2.7300e+02\t\r\n0.5\t\r\n");
}

}  // namespace

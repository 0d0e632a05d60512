// The DTA set: creation in slot order, wiring and loading from the run folder, release, the seed.

#include <gtest/gtest.h>

#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "paths/PathTable.h"
#include "supply/SupplySimulator.h"
#include "tests/session/SampleSet.h"

namespace {

using session_test::SampleSet;

TEST(DtaSet, TheSampleIsPreparedFromItsFolder) {
  SampleSet s;
  EXPECT_TRUE(s.set.DtaPrepared);
  ASSERT_NE(s.set.GetParams(), nullptr);
  EXPECT_GT(s.set.GetOdDemand()->GetOdPairCount(), 0u);
  EXPECT_EQ(s.set.EstimationInterval, 15);
  EXPECT_EQ(s.set.RunLength, 7200u);
  EXPECT_EQ(s.set.GetLastSeed(), session_test::kSampleSeed);
  s.set.ReleaseDtaObjects();
  EXPECT_FALSE(s.set.DtaPrepared);
  EXPECT_EQ(s.set.GetParams(), nullptr);
  EXPECT_EQ(s.set.GetSupplySimulator(), nullptr);
}

}  // namespace

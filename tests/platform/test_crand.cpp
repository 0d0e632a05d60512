#include "platform/CRand.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CRand, FollowsTheRuntimeSequenceFromSeedOne) {
  platform::Srand(1);
  // The first draws of the C runtime generator from seed 1.
  EXPECT_EQ(platform::Rand(), 41);
  EXPECT_EQ(platform::Rand(), 18467);
  EXPECT_EQ(platform::Rand(), 6334);
}

TEST(CRand, StateIsPerThread) {
  platform::Srand(12345);
  int first = platform::Rand();
  int other = -1;
  std::thread t([&] { other = platform::Rand(); });
  t.join();
  EXPECT_EQ(other, 41);  // a new thread starts from seed 1
  platform::Srand(12345);
  EXPECT_EQ(platform::Rand(), first);
}

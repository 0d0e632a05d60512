// The index of elements by id: every id finds its value however the ids are spelt and in whatever
// order they come, and the storage follows the number of entries, never the largest id.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <random>
#include <vector>

#include "dtainput/IdIndex.h"

namespace {

constexpr int kCount = 1000;

std::vector<int> Ascending() {
  std::vector<int> ids(kCount);
  for (int k = 0; k < kCount; ++k) ids[static_cast<std::size_t>(k)] = k;
  return ids;
}

TEST(IdIndex, FindsEveryIdInStorageThatFollowsTheCount) {
  std::vector<int> shuffled = Ascending();
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::vector<int> descending = Ascending();
  std::reverse(descending.begin(), descending.end());
  std::vector<int> oneFar = Ascending();
  oneFar[12] = 100000;
  oneFar.back() = 3'900'000;
  std::vector<int> allFar;
  for (int k = 0; k < kCount; ++k) allFar.push_back(2'000'000'000 - k * 100'003);
  std::vector<int> farFirst = allFar;
  farFirst.resize(kCount / 2);
  for (int k = 0; k < kCount / 2; ++k) farFirst.push_back(k);

  const struct {
    const char* name;
    std::vector<int> ids;
  } cases[] = {
      {"0 .. n-1", Ascending()}, {"shuffled", shuffled},    {"descending", descending},
      {"two far", oneFar},       {"all far", allFar},       {"far ones first, then 0 ..", farFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CIdIndex<int> index(-1);
    for (std::size_t k = 0; k < c.ids.size(); ++k) index.Set(c.ids[k], static_cast<int>(k));
    EXPECT_EQ(index.Size(), c.ids.size());
    for (std::size_t k = 0; k < c.ids.size(); ++k) {
      ASSERT_EQ(index.Find(c.ids[k]), static_cast<int>(k)) << c.ids[k];
    }
    const int largest = *std::max_element(c.ids.begin(), c.ids.end());
    for (int absent : {-1, INT_MIN, largest + 1, INT_MAX, 3'899'999}) {
      if (std::find(c.ids.begin(), c.ids.end(), absent) == c.ids.end()) {
        EXPECT_EQ(index.Find(absent), -1) << absent;
      }
    }
    // An array of at most about twice the entries, a hash entry for each id past it.
    EXPECT_LE(index.StorageSize(), 3u * kCount + 64u);
  }
}

TEST(IdIndex, EntriesTakenOutAndEnteredAgain) {
  CIdIndex<const int*> index(nullptr);
  const std::vector<int> values = Ascending();
  for (int k = 0; k < kCount; ++k) index.Set(k, &values[static_cast<std::size_t>(k)]);
  index.Set(5'000'000, &values[3]);
  // Taken out: found no more, in the array and in the hash.
  for (int k = 0; k < kCount; k += 2) index.Set(k, nullptr);
  index.Set(5'000'000, nullptr);
  EXPECT_EQ(index.Size(), static_cast<std::size_t>(kCount / 2));
  EXPECT_EQ(index.Find(0), nullptr);
  EXPECT_EQ(index.Find(5'000'000), nullptr);
  EXPECT_EQ(index.Find(1), &values[1]);
  // A later value under an id takes the entry over.
  index.Set(1, &values[7]);
  EXPECT_EQ(index.Find(1), &values[7]);
  EXPECT_EQ(index.Size(), static_cast<std::size_t>(kCount / 2));
  // Negative ids are never entered.
  index.Set(-4, &values[4]);
  EXPECT_EQ(index.Find(-4), nullptr);
  index.Clear();
  EXPECT_EQ(index.Size(), 0u);
  EXPECT_EQ(index.Find(1), nullptr);
  EXPECT_EQ(index.StorageSize(), 0u);
}

}  // namespace

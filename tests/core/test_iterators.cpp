/*
 * Checks that the iterators visit a range in order, report its end with a null current item, and
 * can start again, and that the record types copy deeply and start out zeroed. The iterator tests
 * share one helper, which drives the loop through the base interface and leaves the iterator at
 * its end.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/Iterator.h"
#include "core/Records.h"

namespace {

// Const is stripped from the element type because std::vector cannot hold const elements.
template <typename T>
std::vector<std::remove_const_t<T>> Walk(CIterator<T>& it) {
  std::vector<std::remove_const_t<T>> seen;
  for (it.First(); !it.IsDone(); it.Next()) seen.push_back(*it.CurrentItem());
  return seen;
}

TEST(Iterators, ValueIteratorWalksAndResets) {
  const std::vector<double> values{1.5, 2.5, 3.5};
  CValueIterator it(values);
  EXPECT_EQ(Walk<const double>(it), values);
  EXPECT_TRUE(it.IsDone());
  EXPECT_EQ(it.CurrentItem(), nullptr);

  // Three steps over three values: 1.5 to 2.5, to 3.5, then past the end.
  it.First();
  it.Next();
  it.Next();
  it.Next();
  EXPECT_TRUE(it.IsDone());
  EXPECT_EQ(it.CurrentItem(), nullptr);

  const std::vector<double> other{9.0};
  it.Reset(other.data(), other.data() + other.size());
  EXPECT_FALSE(it.IsDone());
  EXPECT_EQ(*it.CurrentItem(), 9.0);

  CValueIterator empty(values.data(), values.data());
  EXPECT_TRUE(empty.IsDone());
  EXPECT_EQ(empty.CurrentItem(), nullptr);
}

TEST(Iterators, ListIteratorGivesItemsInPlace) {
  std::list<int> items{4, 5, 6};
  std::unique_ptr<CIterator<int>> it =
      std::make_unique<CListIterator<int>>(items.begin(), items.end());
  EXPECT_EQ(Walk(*it), (std::vector<int>{4, 5, 6}));
  it->First();
  *it->CurrentItem() = 40;  // items are reached where they live
  EXPECT_EQ(items.front(), 40);

  const std::list<int>& view = items;
  // Starting at the second item skips the changed 40, so 5 and 6 remain.
  CListIterator<const int> readOnly(std::next(view.begin()), view.end());
  EXPECT_EQ(Walk(readOnly), (std::vector<int>{5, 6}));

  CListIterator<int> empty(items.end(), items.end());
  EXPECT_TRUE(empty.IsDone());
  EXPECT_EQ(empty.CurrentItem(), nullptr);
}

TEST(Records, KeyedItemListCopiesItems) {
  std::vector<CKeyedItemList<std::vector<double>>> lists(1);
  lists[0].key = 7;
  lists[0].items.push_back({1.0, 2.0});
  lists[0].items.push_back({3.0});
  lists.push_back(lists[0]);
  // Emptying the source after the copy shows that the copy owns its items.
  lists[0].items.clear();
  EXPECT_EQ(lists[1].key, 7);
  ASSERT_EQ(lists[1].items.size(), 2u);
  EXPECT_EQ(lists[1].items.back(), std::vector<double>{3.0});

  const CTimeStampRecord stamp;
  EXPECT_EQ(stamp.time.value, 0);
  EXPECT_TRUE(stamp.firstLabel.empty());
  EXPECT_TRUE(stamp.secondLabel.empty());
  EXPECT_EQ(stamp.number, 0);
}

}  // namespace

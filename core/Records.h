#pragma once

#include <list>
#include <string>

#include "core/SimTime.h"

// A key with a list of records whose layout its owner chooses (the MOE series and store keep
// their per-key records in one). Copying copies the key and every item.
template <typename Item>
class CKeyedItemList {
 public:
  virtual ~CKeyedItemList() = default;

  int key = 0;
  std::list<Item> items;
};

// Time stamp and labels handed along with an estimation or prediction call.
class CTimeStampRecord {
 public:
  CTimeStampRecord() : time(static_cast<std::time_t>(0)) {}
  virtual ~CTimeStampRecord() = default;

  CSimTime time;
  std::string firstLabel;
  std::string secondLabel;
  int number = 0;
};

/*
 * Converts local date and clock fields with few calendar calls: the recent list is searched first,
 * then the hash map, and a miss in both runs the conversion, whose result Convert completes by
 * plain addition.
 */
#include "tollod/LocalDateTimeCache.h"

#include "core/SimTime.h"

std::size_t CLocalDateTimeCache::KeyHash::operator()(const Key& k) const {
  std::size_t h = static_cast<std::size_t>(static_cast<unsigned>(k.year));
  h = h * 1000003u ^ static_cast<unsigned>(k.month);
  h = h * 1000003u ^ static_cast<unsigned>(k.day);
  return h * 1000003u ^ static_cast<unsigned>(k.hour);
}

CLocalDateTimeCache::HourStart CLocalDateTimeCache::Lookup(const Key& key) {
  for (int i = 0; i < kRecent; ++i) {
    if (recentKeys_[i] == key) return recent_[i];
  }
  auto it = hours_.find(key);
  if (it == hours_.end()) {
    CSimTime t;
    t.SetDateTime(key.year, key.month, key.day, key.hour, 0, 0);
    CSimTime midnight;
    // Midnight comes from the normalised date, not the key: hour 25 on the 3rd belongs to the 4th,
    // so 3600 seconds of day result.
    midnight.SetDateTime(t.GetYear(), t.GetMonth(), t.GetDay(), 0, 0, 0);
    it = hours_.emplace(key, HourStart{t.value, midnight.value, t.GetMonth(), t.GetDay()}).first;
  }
  // Shifting drops the oldest slot; a hit above returns without reordering.
  for (int i = kRecent - 1; i > 0; --i) {
    recentKeys_[i] = recentKeys_[i - 1];
    recent_[i] = recent_[i - 1];
  }
  recentKeys_[0] = key;
  recent_[0] = it->second;
  return recent_[0];
}

CLocalDateTimeCache::Fields CLocalDateTimeCache::Convert(int year, int month, int day, int hour, int minute,
                                                         int second) {
  const HourStart start = Lookup(Key{year, month, day, hour});
  Fields f;
  f.value = start.value + minute * 60 + second;
  f.secondsOfDay = static_cast<int>(f.value - start.midnight);
  f.month = start.month;
  f.day = start.day;
  return f;
}

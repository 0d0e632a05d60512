/*
 * Keeps up to one entry inside the object and more in a heap array that the map owns. capacity_
 * tells which union member is live: one_ at 1, many_ above that, so the two must change together.
 * Inserting keeps keys sorted and unique, which the binary searches depend on.
 */
#include "paths/LinkTimeMap.h"

#include <algorithm>
#include <cstring>
#include <utility>

CLinkTimeMap::CLinkTimeMap(const CLinkTimeMap& other) {
  one_ = Entry{0, 0.0};
  Reserve(other.size_);
  std::copy(other.begin(), other.end(), Data());
  size_ = other.size_;
}

CLinkTimeMap::CLinkTimeMap(CLinkTimeMap&& other) noexcept : size_(other.size_), capacity_(other.capacity_) {
  if (capacity_ <= 1)
    one_ = other.one_;
  else
    many_ = other.many_;
  // The source goes back to an empty inline map, so its destructor does not free the array taken
  // over here.
  other.size_ = 0;
  other.capacity_ = 1;
}

CLinkTimeMap& CLinkTimeMap::operator=(const CLinkTimeMap& other) {
  if (this == &other) return *this;
  // With the size at 0, Reserve has no old entries to carry over into a larger array.
  size_ = 0;
  Reserve(other.size_);
  std::copy(other.begin(), other.end(), Data());
  size_ = other.size_;
  return *this;
}

CLinkTimeMap& CLinkTimeMap::operator=(CLinkTimeMap&& other) noexcept {
  if (this == &other) return *this;
  if (capacity_ > 1) delete[] many_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  if (capacity_ <= 1)
    one_ = other.one_;
  else
    many_ = other.many_;
  other.size_ = 0;
  other.capacity_ = 1;
  return *this;
}

CLinkTimeMap::~CLinkTimeMap() {
  if (capacity_ > 1) delete[] many_;
}

void CLinkTimeMap::clear() {
  if (capacity_ > 1) delete[] many_;
  size_ = 0;
  capacity_ = 1;
}

void CLinkTimeMap::Reserve(std::uint32_t capacity) {
  if (capacity <= capacity_) return;
  const std::uint32_t grown = std::max<std::uint32_t>(capacity, capacity_ * 2);
  Entry* bigger = new Entry[grown];
  // The copy must come before many_ is set: an inline entry shares its memory with that pointer.
  std::copy(begin(), end(), bigger);
  if (capacity_ > 1) delete[] many_;
  many_ = bigger;
  capacity_ = grown;
}

const double* CLinkTimeMap::Find(int key) const {
  const Entry* first = begin();
  const Entry* last = end();
  // Up to 8 entries are scanned in turn; larger maps use the sorted order.
  if (size_ <= 8) {
    for (const Entry* e = first; e != last; ++e)
      if (e->key == key) return &e->value;
    return nullptr;
  }
  const Entry* e = std::lower_bound(first, last, key, [](const Entry& a, int k) { return a.key < k; });
  return e != last && e->key == key ? &e->value : nullptr;
}

double* CLinkTimeMap::Find(int key) { return const_cast<double*>(std::as_const(*this).Find(key)); }

double& CLinkTimeMap::operator[](int key) {
  Entry* first = begin();
  Entry* e = std::lower_bound(first, end(), key, [](const Entry& a, int k) { return a.key < k; });
  if (e != end() && e->key == key) return e->value;
  // The position is kept as an index because Reserve may move the entries and leave e dangling.
  const std::size_t at = static_cast<std::size_t>(e - first);
  Reserve(size_ + 1);
  Entry* data = Data();
  std::move_backward(data + at, data + size_, data + size_ + 1);
  data[at] = Entry{key, 0.0};
  ++size_;
  return data[at].value;
}

bool CLinkTimeMap::operator==(const CLinkTimeMap& other) const {
  return size_ == other.size_ &&
         std::equal(begin(), end(), other.begin(), [](const Entry& a, const Entry& b) {
           return a.key == b.key && a.value == b.value;
         });
}

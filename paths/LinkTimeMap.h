#pragma once

#include <cstddef>
#include <cstdint>

// An ordered map from an int key to a travel time in seconds: the times of one link in one period,
// keyed by the downstream link of a turn (or by the link itself). Nearly every such map holds one
// entry or none, and a day's table holds millions of them, so one entry is kept inline and more go
// to a sorted array on the heap: 24 bytes per map instead of a tree's header and nodes.
class CLinkTimeMap {
 public:
  struct Entry {
    int key;
    double value;
  };

  CLinkTimeMap() = default;
  CLinkTimeMap(const CLinkTimeMap& other);
  CLinkTimeMap(CLinkTimeMap&& other) noexcept;
  CLinkTimeMap& operator=(const CLinkTimeMap& other);
  CLinkTimeMap& operator=(CLinkTimeMap&& other) noexcept;
  ~CLinkTimeMap();

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void clear();

  // Entries in ascending key order.
  const Entry* begin() const { return Data(); }
  const Entry* end() const { return Data() + size_; }
  Entry* begin() { return Data(); }
  Entry* end() { return Data() + size_; }

  // The value of the key, null when there is none.
  const double* Find(int key) const;
  double* Find(int key);
  // The value of the key, entered (with 0.0) when missing.
  double& operator[](int key);

  bool operator==(const CLinkTimeMap& other) const;

 private:
  Entry* Data() { return capacity_ <= 1 ? &one_ : many_; }
  const Entry* Data() const { return capacity_ <= 1 ? &one_ : many_; }
  void Reserve(std::uint32_t capacity);

  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 1;
  union {
    Entry one_;
    Entry* many_;
  };
};

#pragma once

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

// Values of a network's elements found by element id, in storage that follows the number of
// entries whatever the ids are: ids up to about twice the number of entries sit in an array (one
// access per lookup, as for a network numbered 0, 1, 2 ... by a save), any larger id in a hash
// map. A file that spells one id 100,000 or 3,900,000 costs what the same network saved costs.
// Negative ids are never entered and find nothing.
template <class V>
class CIdIndex {
 public:
  explicit CIdIndex(V none = V{}) : none_(none) {}

  // Empties the index; `expected` entries to come let the array take them at once.
  void Clear(std::size_t expected = 0) {
    dense_.clear();
    sparse_.clear();
    live_ = 0;
    expected_ = expected;
  }

  V Find(int id) const {
    if (id >= 0 && static_cast<std::size_t>(id) < dense_.size()) return dense_[static_cast<std::size_t>(id)];
    if (sparse_.empty()) return none_;
    const auto it = sparse_.find(id);
    return it == sparse_.end() ? none_ : it->second;
  }

  // Enters the value under the id (the empty value takes the entry out).
  void Set(int id, V value) {
    if (id < 0) return;
    const auto at = static_cast<std::size_t>(id);
    if (at >= dense_.size() && at < Capacity()) Grow(std::max(at + 1, std::min(2 * dense_.size() + kSlack, Capacity())));
    if (at < dense_.size()) {
      V& slot = dense_[at];
      Count(slot, value);
      slot = value;
      return;
    }
    const auto it = sparse_.find(id);
    Count(it == sparse_.end() ? none_ : it->second, value);
    if (value == none_) {
      if (it != sparse_.end()) sparse_.erase(it);
      return;
    }
    if (it != sparse_.end()) {
      it->second = value;
      return;
    }
    sparse_.emplace(id, value);
    // Ids entered out of order: once the entries allow twice the array, the array takes the
    // ids of the hash map that now fit (a doubling each time, so each entry moves a few times).
    if (Capacity() >= 2 * dense_.size() + kSlack) Grow(Capacity());
  }

  // The entries (values other than the empty one).
  std::size_t Size() const { return live_; }
  // The storage it holds: array places and hash entries.
  std::size_t StorageSize() const { return dense_.size() + sparse_.size(); }

 private:
  static constexpr std::size_t kSlack = 64;

  std::size_t Capacity() const { return 2 * std::max(live_, expected_) + kSlack; }

  void Count(const V& before, const V& after) {
    if (before == none_ && !(after == none_)) ++live_;
    if (!(before == none_) && after == none_) --live_;
  }

  void Grow(std::size_t size) {
    if (size <= dense_.size()) return;
    dense_.resize(size, none_);
    for (auto it = sparse_.begin(); it != sparse_.end();) {
      if (static_cast<std::size_t>(it->first) < size) {
        dense_[static_cast<std::size_t>(it->first)] = it->second;
        it = sparse_.erase(it);
      } else {
        ++it;
      }
    }
  }

  V none_;
  std::vector<V> dense_;
  std::unordered_map<int, V> sparse_;
  std::size_t live_ = 0;
  std::size_t expected_ = 0;
};

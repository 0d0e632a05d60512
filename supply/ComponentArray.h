#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "dtainput/IdIndex.h"

// The simulator's components of one kind, in list order, found by id. They are stored in blocks
// of consecutive elements that never move (components refer to each other by address), walked in
// the order they were added, and indexed by their element ids in storage that follows the number
// of components, whatever the ids (CIdIndex).
template <class T>
class CComponentArray {
 public:
  static constexpr std::size_t kBlock = 256;

  CComponentArray() = default;
  CComponentArray(const CComponentArray&) = delete;
  CComponentArray& operator=(const CComponentArray&) = delete;

  // A new component at the end of the list, entered under the id (a later one with the same id
  // takes the entry over).
  T& Add(int id) {
    if (blocks_.empty() || used_ == kBlock) {
      blocks_.push_back(std::make_unique<T[]>(kBlock));
      used_ = 0;
    }
    T& c = blocks_.back()[used_++];
    order_.push_back(&c);
    index_.Set(id, &c);
    return c;
  }
  T* Find(int id) const { return index_.Find(id); }
  // Takes the component out of the list and the index; its storage stays unused.
  void Remove(T* c, int id) {
    for (auto it = order_.begin(); it != order_.end(); ++it) {
      if (*it == c) {
        order_.erase(it);
        break;
      }
    }
    if (Find(id) == c) index_.Set(id, nullptr);
    *c = T();
  }
  void Clear() {
    order_.clear();
    index_.Clear();
    blocks_.clear();
    used_ = 0;
  }
  std::size_t Size() const { return order_.size(); }
  bool Empty() const { return order_.empty(); }
  T& operator[](std::size_t i) const { return *order_[i]; }
  auto begin() const { return order_.begin(); }
  auto end() const { return order_.end(); }
  const std::vector<T*>& Items() const { return order_; }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t used_ = 0;
  std::vector<T*> order_;
  CIdIndex<T*> index_{nullptr};
};

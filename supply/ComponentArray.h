#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

// The simulator's components of one kind, in list order, found by id. They are stored in blocks
// of consecutive elements that never move (components refer to each other by address), walked in
// the order they were added, and indexed by their element ids, which the network keeps dense.
template <class T>
class CComponentArray {
 public:
  static constexpr std::size_t kBlock = 256;
  static constexpr int kLargestDenseId = 4'000'000;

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
    Enter(id, &c);
    return c;
  }
  T* Find(int id) const {
    if (id < 0) return nullptr;
    if (id <= kLargestDenseId) return static_cast<std::size_t>(id) < dense_.size() ? dense_[id] : nullptr;
    const auto it = sparse_.find(id);
    return it == sparse_.end() ? nullptr : it->second;
  }
  // Takes the component out of the list and the index; its storage stays unused.
  void Remove(T* c, int id) {
    for (auto it = order_.begin(); it != order_.end(); ++it) {
      if (*it == c) {
        order_.erase(it);
        break;
      }
    }
    if (Find(id) == c) Enter(id, nullptr);
    *c = T();
  }
  void Clear() {
    order_.clear();
    dense_.clear();
    sparse_.clear();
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
  void Enter(int id, T* c) {
    if (id < 0) return;
    if (id <= kLargestDenseId) {
      if (static_cast<std::size_t>(id) >= dense_.size()) dense_.resize(static_cast<std::size_t>(id) + 1, nullptr);
      dense_[id] = c;
    } else if (c != nullptr) {
      sparse_[id] = c;
    } else {
      sparse_.erase(id);
    }
  }

  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t used_ = 0;
  std::vector<T*> order_;
  std::vector<T*> dense_;
  std::unordered_map<int, T*> sparse_;
};

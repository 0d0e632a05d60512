#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

// Storage blocks a group of chunk lists share: a list that is emptied or destroyed gives its
// blocks back, and the next list to grow takes them before it allocates. A block comes back from a
// list's destructor, where no allocation may be refused: the spare list keeps room ahead for every
// block handed out, made as the block is taken (where a refusal passes to the list growing), and
// a block it finds no room for all the same is freed rather than kept.
template <class T>
class CChunkPool {
 public:
  std::unique_ptr<T[]> Take(std::size_t size) {
    if (spare_.empty()) {
      if (spare_.capacity() < out_ + 1) spare_.reserve(std::max<std::size_t>(2 * spare_.capacity(), out_ + 1));
      std::unique_ptr<T[]> chunk = std::make_unique<T[]>(size);
      ++out_;
      return chunk;
    }
    std::unique_ptr<T[]> chunk = std::move(spare_.back());
    spare_.pop_back();
    ++out_;
    return chunk;
  }
  void GiveBack(std::unique_ptr<T[]> chunk) noexcept {
    if (out_ > 0) --out_;
    if (spare_.size() < spare_.capacity()) spare_.push_back(std::move(chunk));
  }

 private:
  std::vector<std::unique_ptr<T[]>> spare_;
  // The blocks handed out and not given back: the spare list has room for them all.
  std::size_t out_ = 0;
};

// An append-only list of records kept in fixed blocks: appending never moves what the list holds
// (no doubling, no copy of a large list when it grows), and the room unused is at most one block.
// The measure series keep their observations in them. Copies are plain lists without a pool.
template <class T>
class CChunkList {
 public:
  static constexpr std::size_t kChunk = 512;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator() = default;
    const_iterator(const CChunkList* list, std::size_t index) : list_(list), index_(index) {}
    const T& operator*() const { return (*list_)[index_]; }
    const T* operator->() const { return &(*list_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return index_ == o.index_; }

   private:
    const CChunkList* list_ = nullptr;
    std::size_t index_ = 0;
  };

  CChunkList() = default;
  explicit CChunkList(CChunkPool<T>* pool) : pool_(pool) {}
  CChunkList(const CChunkList& other) {
    for (const T& v : other) push_back(v);
  }
  CChunkList& operator=(const CChunkList& other) {
    if (this != &other) {
      clear();
      for (const T& v : other) push_back(v);
    }
    return *this;
  }
  CChunkList(CChunkList&& other) noexcept
      : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)), pool_(other.pool_) {}
  CChunkList& operator=(CChunkList&& other) noexcept {
    if (this != &other) {
      ReleaseChunks();
      chunks_ = std::move(other.chunks_);
      size_ = std::exchange(other.size_, 0);
      pool_ = other.pool_;
    }
    return *this;
  }
  ~CChunkList() { ReleaseChunks(); }

  void push_back(const T& value) {
    if (size_ == chunks_.size() * kChunk)
      chunks_.push_back(pool_ != nullptr ? pool_->Take(kChunk) : std::make_unique<T[]>(kChunk));
    chunks_[size_ / kChunk][size_ % kChunk] = value;
    ++size_;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  T& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }
  const T& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }
  // Empties the list; its blocks go back to the pool.
  void clear() {
    size_ = 0;
    ReleaseChunks();
  }
  // Keeps the records the predicate refuses, in their order.
  template <class Pred>
  void RemoveIf(Pred remove) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size_; ++i)
      if (!remove((*this)[i])) (*this)[kept++] = (*this)[i];
    size_ = kept;
    while (chunks_.size() > (size_ + kChunk - 1) / kChunk) {
      if (pool_ != nullptr) pool_->GiveBack(std::move(chunks_.back()));
      chunks_.pop_back();
    }
  }
  // Bytes of the blocks the list holds.
  std::size_t MemoryUse() const { return chunks_.size() * kChunk * sizeof(T); }

 private:
  void ReleaseChunks() {
    if (pool_ != nullptr)
      for (auto& chunk : chunks_) pool_->GiveBack(std::move(chunk));
    chunks_.clear();
  }

  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t size_ = 0;
  CChunkPool<T>* pool_ = nullptr;
};

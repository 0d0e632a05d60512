#pragma once

#include <iterator>
#include <list>
#include <memory>
#include <vector>

// The one iterator interface of the engine: node and link lists, packet windows, value vectors
// and the entries of sparse matrices are walked through it. The usual walk is
//   for (it->First(); !it->IsDone(); it->Next()) use(*it->CurrentItem());
// An iterator holds plain positions into its container and is valid while the container is
// unchanged; it never owns the items. Creators hand iterators out as std::unique_ptr.
template <typename T>
class CIterator {
 public:
  virtual ~CIterator() = default;
  // Puts the current position on the first item of the range.
  virtual void First() = 0;
  // Advances the current position by one item.
  virtual void Next() = 0;
  virtual bool IsDone() const = 0;
  // The current item, or null once the range is done.
  virtual T* CurrentItem() const = 0;
};

// Iterator over a half-open range [first, last) of positions of any forward container: list
// iterators for lists, element pointers for arrays. Reset re-targets it without allocating.
template <typename T, typename Position>
class CRangeIterator : public CIterator<T> {
 public:
  CRangeIterator() = default;
  CRangeIterator(Position first, Position last) : current_(first), first_(first), last_(last) {}

  virtual void Reset(Position first, Position last) {
    first_ = first;
    last_ = last;
    current_ = first;
  }
  void First() override { current_ = first_; }
  void Next() override { ++current_; }
  bool IsDone() const override { return current_ == last_; }
  T* CurrentItem() const override { return current_ == last_ ? nullptr : std::to_address(current_); }

 private:
  Position current_{};
  Position first_{};
  Position last_{};
};

namespace core_detail {
template <typename T>
struct ListPositionOf {
  using type = typename std::list<T>::iterator;
};
template <typename T>
struct ListPositionOf<const T> {
  using type = typename std::list<T>::const_iterator;
};
template <typename T>
using ListPosition = typename ListPositionOf<T>::type;
}  // namespace core_detail

// Walks a doubly linked list (std::list by default; pass the container's iterator type as the
// second argument for another list-like container). Use `const X` as T for read-only walks.
template <typename T, typename Position = core_detail::ListPosition<T>>
class CListIterator : public CRangeIterator<T, Position> {
 public:
  using CRangeIterator<T, Position>::CRangeIterator;
};

// Walks a contiguous array of doubles, typically a std::vector<double> of values.
class CValueIterator final : public CRangeIterator<const double, const double*> {
 public:
  CValueIterator() = default;
  CValueIterator(const double* first, const double* last) : CRangeIterator(first, last) {}
  explicit CValueIterator(const std::vector<double>& values)
      : CRangeIterator(values.data(), values.data() + values.size()) {}
};

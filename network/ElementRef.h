#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Non-owning references between network elements. Every element lives in its list inside the
// network container; a reference is one plain pointer to it and never keeps it alive. Deleting an
// element is responsible for clearing the references that others hold to it.

class CNode;
class CLink;
class CSegment;
class CLane;
class CLaneGroup;
class CSensor;
class CControlDevice;
class CZone;

template <class T>
class CElementRef {
 public:
  using element_type = T;

  constexpr CElementRef() = default;
  constexpr CElementRef(T* element) : ptr_(element) {}  // NOLINT: a reference stands for its pointer

  constexpr T* Get() const { return ptr_; }
  constexpr T* operator->() const { return ptr_; }
  constexpr T& operator*() const { return *ptr_; }
  constexpr bool IsEmpty() const { return ptr_ == nullptr; }
  constexpr explicit operator bool() const { return ptr_ != nullptr; }
  constexpr void Set(T* element) { ptr_ = element; }
  constexpr void Clear() { ptr_ = nullptr; }

  // Two references are equal when they name the same element object.
  friend constexpr bool operator==(const CElementRef& a, const CElementRef& b) { return a.ptr_ == b.ptr_; }

 private:
  T* ptr_ = nullptr;
};

// Distinct classes rather than aliases, so that other headers can forward-declare them.
#define CORVANE_ELEMENT_REF(RefName, Element)                  \
  class RefName : public CElementRef<Element> {                \
   public:                                                     \
    using CElementRef<Element>::CElementRef;                   \
    constexpr RefName() = default;                             \
  };

CORVANE_ELEMENT_REF(CNodeRef, CNode)
CORVANE_ELEMENT_REF(CLinkRef, CLink)
CORVANE_ELEMENT_REF(CSegmentRef, CSegment)
CORVANE_ELEMENT_REF(CLaneRef, CLane)
CORVANE_ELEMENT_REF(CLaneGroupRef, CLaneGroup)
CORVANE_ELEMENT_REF(CSensorRef, CSensor)
CORVANE_ELEMENT_REF(CControlDeviceRef, CControlDevice)
CORVANE_ELEMENT_REF(CZoneRef, CZone)

#undef CORVANE_ELEMENT_REF

// Id of a referenced element, -1 for an empty reference (the element type must be complete).
template <class Ref>
int RefId(const Ref& r) {
  return r ? r->id : -1;
}

// Orders references by element id, keeping the first of equal ids, and drops repeated ids.
template <class Ref>
void SortUniqueById(std::vector<Ref>& v) {
  const auto byId = [](const Ref& a, const Ref& b) { return RefId(a) < RefId(b); };
  if (v.size() <= 16) {
    // Lists of a handful (a lane's reachable links, a segment's neighbours) are sorted by insertion,
    // as stable as stable_sort and without its buffer: loading a city network sorts millions.
    for (std::size_t i = 1; i < v.size(); ++i) {
      const Ref r = v[i];
      std::size_t hole = i;
      for (; hole > 0 && byId(r, v[hole - 1]); --hole) v[hole] = v[hole - 1];
      v[hole] = r;
    }
  } else {
    std::stable_sort(v.begin(), v.end(), byId);
  }
  v.erase(std::unique(v.begin(), v.end(), [](const Ref& a, const Ref& b) { return RefId(a) == RefId(b); }), v.end());
}

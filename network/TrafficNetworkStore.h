#pragma once

// Internal to the network container's source files: adding, locating and erasing elements in a
// kind's store (list, id index, shadow map of elements whose id entry a later duplicate took). Works on the container's private Store<T> views.

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "network/TrafficNetwork.h"

namespace network_detail {

// Appends a copy and points the id index at it. An element already under that id stays in the
// list and is remembered by address, so that a delete can still find it. Gives back the copy.
template <class S, class T>
T* StoreAdd(S store, const T& element) {
  store.list.push_back(element);
  auto pos = std::prev(store.list.end());
  try {
    auto [it, inserted] = store.index.try_emplace(element.id, pos);
    if (!inserted) {
      store.shadow.emplace(&*it->second, it->second);
      it->second = pos;
    }
  } catch (...) {
    // An element the index could not take (the system refused memory) is not stored at all.
    store.list.pop_back();
    throw;
  }
  return &*pos;
}

// The list position of the element with this address, or nothing when it is not stored.
template <class S, class T>
auto StoreLocate(S store, const T* element) -> std::optional<decltype(store.list.begin())> {
  if (element == nullptr) return std::nullopt;
  auto it = store.index.find(element->id);
  if (it != store.index.end() && &*it->second == element) return it->second;
  auto sh = store.shadow.find(element);
  if (sh != store.shadow.end()) return sh->second;
  // An element whose id changed after it was stored is not where its id says: walk the list.
  for (auto pos = store.list.begin(); pos != store.list.end(); ++pos)
    if (&*pos == element) return pos;
  return std::nullopt;
}

// Erases the element at the position. Its id entry goes only when it names this element.
template <class S, class Pos>
void StoreErase(S store, Pos pos) {
  const auto* element = &*pos;
  auto it = store.index.find(element->id);
  if (it != store.index.end() && it->second == pos) {
    store.index.erase(it);
  } else if (store.shadow.erase(element) == 0) {
    // Stored under an id it no longer carries: drop whatever entry still names it.
    for (auto e = store.index.begin(); e != store.index.end();)
      e = e->second == pos ? store.index.erase(e) : std::next(e);
  }
  store.list.erase(pos);
}

// Rebuilds a store's index from its list (later elements win an id; earlier ones are shadowed).
template <class S>
void StoreReindex(S store) {
  store.index.clear();
  store.shadow.clear();
  for (auto pos = store.list.begin(); pos != store.list.end(); ++pos) {
    auto [it, inserted] = store.index.try_emplace(pos->id, pos);
    if (!inserted) {
      store.shadow.emplace(&*it->second, it->second);
      it->second = pos;
    }
  }
}

// Erases every reference to the element (by address) from a reference vector, keeping the order
// of the rest; true when one was there.
template <class Ref, class T>
bool RemoveRef(std::vector<Ref>& refs, const T* element) {
  const auto end = std::remove_if(refs.begin(), refs.end(), [element](const Ref& r) { return r.Get() == element; });
  const bool found = end != refs.end();
  refs.erase(end, refs.end());
  return found;
}

template <class Ref, class T>
bool ContainsRef(const std::vector<Ref>& refs, const T* element) {
  return std::any_of(refs.begin(), refs.end(), [element](const Ref& r) { return r.Get() == element; });
}

}  // namespace network_detail

template <class T>
T* CTrafficNetwork::StoreElement(Store<T> store, const T& element, ENetworkElementKind kind) {
  const std::uint32_t ordinal = TakeListOrdinal();
  T* stored = network_detail::StoreAdd(store, element);
  stored->listOrdinal_ = ordinal;
  NoteAdded(kind, *stored);
  return stored;
}

template <class T, class Pos>
void CTrafficNetwork::EraseElement(Store<T> store, Pos position, ENetworkElementKind kind) {
  const T& element = *position;
  const std::uint32_t ordinal = element.listOrdinal_;
  const void* address = &element;
  const int id = element.id;
  network_detail::StoreErase(store, position);
  NoteRemoved(kind, ordinal, address, id);
}

#pragma once

#include <unordered_map>
#include <unordered_set>

#include "network/NetworkElementObserver.h"

class CTrafficNetwork;
class CNode;
class CLink;
class CSegment;
class CLane;
class CZone;

// The ids of a network file as it writes them, for whatever names elements by them: the file's own
// later records, and signal.txt beside it. The reader gives an element whose id the network cannot
// hold (a negative id, or one an earlier element of its kind holds) an id of its own
// (CNetworkFileBuilder); an id as written still names the first element the file gave it, and an
// id the reader gave names nothing the file wrote. Every other id names the element that holds it.
class CWrittenIds {
 public:
  CNode* Node(const CTrafficNetwork& network, int id) const;
  CLink* Link(const CTrafficNetwork& network, int id) const;
  CSegment* Segment(const CTrafficNetwork& network, int id) const;
  CLane* Lane(const CTrafficNetwork& network, int id) const;
  CZone* Zone(const CTrafficNetwork& network, int id) const;

  // `element` is the first of the file to carry `id`, which the network will not find it by: a
  // negative id, or one a later element repeats. A second note of the same id changes nothing.
  void NoteFirst(int id, CNode* element) { nodes_.first.try_emplace(id, element); }
  void NoteFirst(int id, CLink* element) { links_.first.try_emplace(id, element); }
  void NoteFirst(int id, CSegment* element) { segments_.first.try_emplace(id, element); }
  void NoteFirst(int id, CLane* element) { lanes_.first.try_emplace(id, element); }
  void NoteFirst(int id, CZone* element) { zones_.first.try_emplace(id, element); }
  // The reader gave an element of the kind this id, which the file wrote for none (kinds no record
  // names by id are not kept).
  void NoteGiven(ENetworkElementKind kind, int id);

 private:
  template <class T>
  struct Kind {
    std::unordered_map<int, T*> first;
    std::unordered_set<int> given;
  };
  template <class T, class Find>
  static T* Look(const Kind<T>& kind, int id, Find find) {
    if (const auto it = kind.first.find(id); it != kind.first.end()) return it->second;
    if (kind.given.count(id) > 0) return nullptr;
    return find(id);
  }

  Kind<CNode> nodes_;
  Kind<CLink> links_;
  Kind<CSegment> segments_;
  Kind<CLane> lanes_;
  Kind<CZone> zones_;
};

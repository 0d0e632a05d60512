/*
 * Holds what a view has worked out about a network between paintings: link lines and node turn
 * lines keyed by element address, plus the styles and measures segments are shown with. Follow
 * compares revisions and drops what a change made stale, using the change log where it can and
 * clearing everything otherwise. Painting then looks entries up and records missing ones. Two
 * counters, drawnLineRevision_ and turnLineGeneration_, rise when such entries change, and
 * CNetworkDrawCache rebuilds its turn line arrays when the latter differs.
 */
#include "network/draw/NetworkDrawState.h"

#include <span>

#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "network/draw/NetworkDrawCache.h"

CNetworkDrawState::CNetworkDrawState() : cache_(std::make_unique<CNetworkDrawCache>()) {}
CNetworkDrawState::~CNetworkDrawState() = default;

void CNetworkDrawState::Follow(const CTrafficNetwork& net) {
  const std::uint64_t revision = net.GetRevision();
  if (network_ == &net && revision == revision_) return;
  // Must run before revision_ is overwritten below, since the log is asked for changes since that
  // old value. Another network's log says nothing about these entries, so it counts as not
  // followed.
  const bool followed = network_ == &net && FollowChanges(net);
  const std::uint64_t structure = net.GetStructureRevision();
  // Measures outlive revisions that leave the structure revision alone; allMeasured_ is kept in
  // either case.
  if (network_ != &net || structure != structureRevision_) measures_.clear();
  network_ = &net;
  revision_ = revision;
  structureRevision_ = structure;
  styles_.clear();
  areasWorkedOut_ = false;
  if (followed) return;
  if (!drawnLines_.empty()) {
    drawnLines_.clear();
    ++drawnLineRevision_;
  }
  if (!turnLines_.empty()) {
    turnLines_.clear();
    ++turnLineGeneration_;
  }
}

bool CNetworkDrawState::FollowChanges(const CTrafficNetwork& net) {
  std::span<const CNetworkChange> changes;
  // Nothing has been erased yet at this point, so on false Follow can simply drop all lines and
  // areas.
  if (!net.GetChangeLog().Since(revision_, changes)) return false;
  using EType = CNetworkChange::EType;
  using EKind = ENetworkElementKind;
  const CRemovedInBatch removed(changes);
  bool linesDropped = false, areasDropped = false;
  const auto dropLine = [&](const void* link) { linesDropped |= drawnLines_.erase(static_cast<const CLink*>(link)) > 0; };
  const auto dropArea = [&](const void* node) { areasDropped |= turnLines_.erase(static_cast<const CNode*>(node)) > 0; };
  // A link's line and the areas of the nodes at its ends.
  const auto dropLink = [&](const CLink* link) {
    if (link == nullptr) return;
    dropLine(link);
    // A missing end node gives a null key, which matches no entry.
    dropArea(link->upstreamNode.Get());
    dropArea(link->downstreamNode.Get());
  };
  for (const CNetworkChange& c : changes) {
    // What the batch removed is forgotten by address, never read: the element is gone (and a
    // later element may be stored at its address).
    const bool kept = c.type != EType::kRemoved && !removed.Contains(c);
    switch (c.kind) {
      case EKind::kNode:
        dropArea(c.element);
        if (!kept) break;
        // Its links' lines end at it, and the areas at their far ends are turned by their segments.
        for (const auto* list : {&static_cast<const CNode*>(c.element)->inLinks, &static_cast<const CNode*>(c.element)->outLinks})
          for (const CLinkRef& l : *list) dropLink(l.Get());
        break;
      case EKind::kLink:
        dropLine(c.element);
        if (kept) dropLink(static_cast<const CLink*>(c.element));
        break;
      case EKind::kSegment:
        if (kept) dropLink(static_cast<const CSegment*>(c.element)->link.Get());
        break;
      case EKind::kLane:
        if (kept)
          if (const CSegment* s = static_cast<const CLane*>(c.element)->segment.Get()) dropLink(s->link.Get());
        break;
      case EKind::kLaneGroup:
        if (kept)
          if (const CSegment* s = static_cast<const CLaneGroup*>(c.element)->segment.Get()) dropLink(s->link.Get());
        break;
      case EKind::kSignalController:
        // Signals may colour any node's area: every one is worked out again.
        if (!turnLines_.empty()) {
          turnLines_.clear();
          areasDropped = true;
        }
        break;
      case EKind::kSensor:
      case EKind::kControlDevice:
      case EKind::kLoader:
      case EKind::kZone: break;
    }
  }
  // One step per batch is enough, however many entries went, because readers only test whether the
  // number differs.
  if (linesDropped) ++drawnLineRevision_;
  if (areasDropped) ++turnLineGeneration_;
  return true;
}

void CNetworkDrawState::ShowPlain(const network_draw::PlainDisplay& plain) {
  plain_ = plain;
  styles_.clear();
}

void CNetworkDrawState::SetAllMeasures(CSegmentStyle style) {
  measures_.clear();
  allMeasured_ = style;
}

void CNetworkDrawState::ClearMeasures() {
  measures_.clear();
  allMeasured_.reset();
}

const CLink::CDrawnLine* CNetworkDrawState::DrawnLineOf(const CLink& link) const {
  const auto it = drawnLines_.find(&link);
  return it == drawnLines_.end() ? nullptr : &it->second;
}

void CNetworkDrawState::RecordDrawnLine(const CLink& link, const CLink::CDrawnLine& line) {
  const auto [it, inserted] = drawnLines_.try_emplace(&link, line);
  CLink::CDrawnLine& held = it->second;
  // try_emplace leaves an existing entry untouched, so held is still the old line here. Recording
  // (0,0)-(10,5) twice raises the revision once; moving x2 to 11 raises it again.
  if (!inserted && held.x1 == line.x1 && held.y1 == line.y1 && held.x2 == line.x2 && held.y2 == line.y2) return;
  held = line;
  ++drawnLineRevision_;
}

const std::vector<CNodeTurnLine>* CNetworkDrawState::WorkedOutTurnLines(const CNode& node) const {
  const auto it = turnLines_.find(&node);
  return it == turnLines_.end() ? nullptr : &it->second;
}

void CNetworkDrawState::StartTurnLines(const CNode& node) {
  ++turnLineGeneration_;
  // The empty entry matters: a node that then records no lines still yields a non-null list from
  // WorkedOutTurnLines, so the cache does not mark it to be worked out again.
  turnLines_[&node].clear();
}

void CNetworkDrawState::RecordTurnLine(const CNode& node, const CNodeTurnLine& line) {
  ++turnLineGeneration_;
  turnLines_[&node].push_back(line);
}

void CNetworkDrawState::ForgetTurnLines() {
  turnLines_.clear();
  ++turnLineGeneration_;
  areasWorkedOut_ = false;
}

void CNetworkDrawState::ReserveTurnLines(std::size_t nodes) {
  // Reserve takes a total: 10 entries and 50 nodes to come ask for 60. With 50 held and 10 to
  // come, the table grows by itself.
  if (turnLines_.size() < nodes) turnLines_.reserve(turnLines_.size() + nodes);
}

std::size_t CNetworkDrawState::MemoryUse() const { return cache_->MemoryUse(); }

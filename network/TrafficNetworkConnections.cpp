// Lane connections (inside links and the default ones at nodes), turn prohibitions and the
// recorded turn lines of nodes.

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/TextTokens.h"
#include "network/TrafficNetwork.h"
#include "network/TrafficNetworkStore.h"
#include "platform/UserDialogs.h"

namespace {

// "请注意" and "要删除网络中所有已添加的车道连接,并生成默认的车道连接吗?" in GBK.
constexpr const char* kAttentionCaption = "\xC7\xEB\xD7\xA2\xD2\xE2";
constexpr const char* kRegenerateQuestion =
    "\xD2\xAA\xC9\xBE\xB3\xFD\xCD\xF8\xC2\xE7\xD6\xD0\xCB\xF9\xD3\xD0\xD2\xD1\xCC\xED\xBC\xD3\xB5\xC4\xB3\xB5"
    "\xB5\xC0\xC1\xAC\xBD\xD3\x2C\xB2\xA2\xC9\xFA\xB3\xC9\xC4\xAC\xC8\xCF\xB5\xC4\xB3\xB5\xB5\xC0\xC1\xAC\xBD"
    "\xD3\xC2\xF0\x3F";

constexpr std::uint16_t Codes(std::initializer_list<int> codes) {
  std::uint16_t mask = 0;
  for (int c : codes) mask = static_cast<std::uint16_t>(mask | (1u << c));
  return mask;
}
constexpr std::uint16_t kEveryCode = 0x1FF;

// Turn codes a lane may take at the node by the lane count of its segment and its position
// (lane 0 is the rightmost): right turns from the right, left turns and reversals from the left.
constexpr std::array<std::array<std::uint16_t, 5>, 6> kAllowedTurns{{
    {},
    {kEveryCode},
    {Codes({0, 5, 6, 7}), Codes({0, 1, 2, 3})},
    {Codes({0, 5, 6, 7}), Codes({0, 1, 7}), Codes({0, 1, 2, 3})},
    {Codes({5, 6, 7}), Codes({0}), Codes({0}), Codes({1, 2, 3, 4})},
    {Codes({5, 6}), Codes({0, 6, 7}), Codes({0}), Codes({0}), Codes({1, 2, 3, 4})},
}};

bool TurnAllowed(int laneTotal, int position, int turnCode) {
  if (laneTotal <= 0 || laneTotal >= static_cast<int>(kAllowedTurns.size())) return false;
  if (position < 0 || position >= laneTotal || turnCode < 0 || turnCode > 8) return false;
  return (kAllowedTurns[static_cast<std::size_t>(laneTotal)][static_cast<std::size_t>(position)] >> turnCode) & 1u;
}

// The lane pairs (indexes among the lanes of the upstream link's last segment and of the downstream
// link's first) that the default rule gives the turn of code `code`: the lanes the rule lets take
// it, each into the lane of its index or the last one of a narrower segment; where it lets none
// (six lanes or more), the lane on the turn's side into the downstream lane on that side, or each
// lane into its own for a turn straight on.
std::vector<std::pair<std::size_t, std::size_t>> DefaultTurnLanePairs(const std::vector<CLaneRef>& from,
                                                                      std::size_t toCount, int code) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  if (from.empty() || toCount == 0) return pairs;
  const int laneTotal = static_cast<int>(from.size());
  const std::size_t lastTo = toCount - 1;
  for (std::size_t i = 0; i < from.size(); ++i)
    if (from[i] && TurnAllowed(laneTotal, from[i]->position, code)) pairs.emplace_back(i, std::min(i, lastTo));
  if (!pairs.empty()) return pairs;
  if (code >= CLink::kSlightLeft && code <= CLink::kReversal) {
    pairs.emplace_back(from.size() - 1, lastTo);
  } else if (code >= CLink::kSharpRight && code <= CLink::kSlightRight) {
    pairs.emplace_back(0, 0);
  } else {
    for (std::size_t i = 0; i < from.size(); ++i) pairs.emplace_back(i, std::min(i, lastTo));
  }
  return pairs;
}

// Connects u to w (at `place` among u's downstream lanes, or at their end) unless it already
// leads there, and makes `to` one of u's reachable links unless it is.
void ConnectAcrossNode(CLane& u, CLane& w, CLink* to, std::size_t place) {
  std::vector<CLaneRef>& down = u.downstreamLanes;
  if (std::none_of(down.begin(), down.end(), [&w](const CLaneRef& x) { return x.Get() == &w; }))
    down.insert(down.begin() + static_cast<std::ptrdiff_t>(std::min(place, down.size())), &w);
  if (std::none_of(u.reachableLinks.begin(), u.reachableLinks.end(), [to](const CLinkRef& l) { return RefId(l) == to->id; }))
    u.reachableLinks.push_back(to);
}

// The connections of the turn link -> to by the default rule, made where missing: (upstream,
// downstream lane id) of each.
std::vector<std::pair<int, int>> ConnectTurnByDefault(const CLink& link, CLink& to) {
  std::vector<std::pair<int, int>> made;
  const CSegment* last = link.GetLastSegment();
  const CSegment* first = to.GetFirstSegment();
  if (last == nullptr || first == nullptr) return made;
  for (const auto& [i, j] : DefaultTurnLanePairs(last->lanes, first->lanes.size(), link.ClassifyTurnTo(to))) {
    CLane* u = last->lanes[i].Get();
    CLane* w = first->lanes[j].Get();
    if (u == nullptr || w == nullptr) continue;
    ConnectAcrossNode(*u, *w, &to, u->downstreamLanes.size());
    made.emplace_back(u->id, w->id);
  }
  return made;
}

// The turn's connections across its node, as the prohibition keeps them.
std::vector<CTurnLaneConnection> TurnConnections(const CSegment& last, const CSegment& first) {
  std::vector<CTurnLaneConnection> kept;
  for (std::size_t i = 0; i < last.lanes.size(); ++i) {
    if (!last.lanes[i]) continue;
    const std::vector<CLaneRef>& down = last.lanes[i]->downstreamLanes;
    for (std::size_t p = 0; p < down.size(); ++p) {
      const auto at = std::find(first.lanes.begin(), first.lanes.end(), down[p]);
      if (down[p] && at != first.lanes.end())
        kept.push_back({static_cast<int>(i), static_cast<int>(at - first.lanes.begin()), static_cast<int>(p)});
    }
  }
  return kept;
}

}  // namespace

void CTrafficNetwork::RegenerateLaneConnections(CLinkRef linkRef) {
  CLink* link = linkRef.Get();
  // The connections lie along the link and across its downstream node: told as its change.
  if (link != nullptr && link->GetListOrdinal() != 0)
    NoteChanged(ENetworkElementKind::kLink, link);
  else
    TouchDetails();
  if (link == nullptr || link->segments.empty()) return;
  link->ConnectLanesWithinLink();

  CNode* node = link->downstreamNode.Get();
  const CSegment* last = link->GetLastSegment();
  if (node == nullptr || last == nullptr) return;

  const std::vector<CLaneRef>& from = last->lanes;
  const int laneTotal = static_cast<int>(from.size());

  for (const CLinkRef& d : node->outLinks) {
    if (!d) continue;
    if (link->reverseLink && link->reverseLink->id == d->id) continue;
    if (d->segments.empty()) continue;
    if (IsTurnProhibited(link->id, d->id)) continue;
    const int code = link->ClassifyTurnTo(*d);
    const CSegment* first = d->GetFirstSegment();
    if (first == nullptr) continue;
    const std::vector<CLaneRef>& to = first->lanes;
    const std::size_t n = std::min(from.size(), to.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!from[i] || !to[i]) continue;
      if (!TurnAllowed(laneTotal, from[i]->position, code)) continue;
      from[i]->downstreamLanes.push_back(to[i]);
      from[i]->reachableLinks.push_back(d);
    }
  }
}

bool CTrafficNetwork::HasLaneConnections() const {
  return std::any_of(lanes.begin(), lanes.end(), [](const CLane& l) { return !l.downstreamLanes.empty(); });
}

std::size_t CTrafficNetwork::CountLaneConnectionsAtNodes() const {
  std::size_t count = 0;
  for (const CLane& lane : lanes) {
    const CLink* link = lane.GetLink().Get();
    for (const CLaneRef& d : lane.downstreamLanes)
      if (d && d->GetLink().Get() != link) ++count;
  }
  return count;
}

bool CTrafficNetwork::RegenerateAllLaneConnections() {
  TouchDetails();
  using platform::IUserDialogs;
  if (HasLaneConnections()) {
    const int answer = platform::UserDialogs().MessageBox(kRegenerateQuestion, kAttentionCaption,
                                                          IUserDialogs::kYesNo | IUserDialogs::kIconQuestion);
    if (answer != IUserDialogs::kIdYes) return false;
  }
  for (CLink& link : links) RegenerateLaneConnections(&link);
  return true;
}

std::vector<std::pair<int, int>> CTrafficNetwork::AddMissingLaneConnections() {
  std::vector<std::pair<int, int>> served;
  for (CLink& link : links) {
    CNode* node = link.downstreamNode.Get();
    const CSegment* last = link.GetLastSegment();
    if (node == nullptr || last == nullptr || last->lanes.empty()) continue;
    bool changed = false;
    for (const CLinkRef& d : node->outLinks) {
      if (!d || d->segments.empty()) continue;
      // U-turns keep what the user drew: the defaults never serve them.
      if (d->downstreamNode && link.upstreamNode && d->downstreamNode->id == link.upstreamNode->id) continue;
      if (IsTurnProhibited(link.id, d->id) || link.HasLaneInto(d->id)) continue;
      if (!ConnectTurnByDefault(link, *d).empty()) {
        served.emplace_back(link.id, d->id);
        changed = true;
      }
    }
    if (changed) NoteChanged(ENetworkElementKind::kLink, &link);
  }
  return served;
}

void CTrafficNetwork::SetTurnLaneConnections(const CTurnProhibitors& turn, bool prohibited) {
  TouchDetails();
  CLink* from = turn.fromLink.Get();
  CLink* to = turn.toLink.Get();
  if (from == nullptr || to == nullptr) return;
  const CSegment* last = from->GetLastSegment();
  const CSegment* first = to->GetFirstSegment();
  if (last == nullptr || first == nullptr) return;

  if (prohibited) {
    for (const CLaneRef& u : last->lanes) {
      if (!u) continue;
      std::vector<CLaneRef>& down = u->downstreamLanes;
      for (auto it = down.begin(); it != down.end();) {
        if (*it && (*it)->segment && (*it)->segment->id == first->id) {
          it = down.erase(it);
          std::vector<CLinkRef>& reach = u->reachableLinks;
          auto r = std::find_if(reach.begin(), reach.end(), [to](const CLinkRef& l) { return RefId(l) == to->id; });
          if (r != reach.end()) reach.erase(r);
        } else {
          ++it;
        }
      }
    }
    return;
  }

  const std::size_t n = std::min(last->lanes.size(), first->lanes.size());
  for (std::size_t i = 0; i < n; ++i) {
    CLane* u = last->lanes[i].Get();
    CLane* w = first->lanes[i].Get();
    if (u == nullptr || w == nullptr) continue;
    const bool connected = std::any_of(u->downstreamLanes.begin(), u->downstreamLanes.end(),
                                       [w](const CLaneRef& d) { return d && d->id == w->id; });
    if (!connected) u->downstreamLanes.push_back(w);
    const bool reaches = std::any_of(u->reachableLinks.begin(), u->reachableLinks.end(),
                                     [to](const CLinkRef& l) { return RefId(l) == to->id; });
    if (!reaches) u->reachableLinks.push_back(to);
  }
}

CTrafficNetwork::CTurnToggle CTrafficNetwork::ToggleTurnProhibitor(CLink* fromLink, CLink* toLink) {
  CTurnToggle toggle;
  if (fromLink == nullptr || toLink == nullptr) return toggle;
  const CSegment* last = fromLink->GetLastSegment();
  const CSegment* first = toLink->GetFirstSegment();
  CTurnProhibitors turn;
  turn.fromLink = fromLink;
  turn.toLink = toLink;
  auto [at, end] = turnProhibitorIndex.equal_range(fromLink->id);
  while (at != end && !at->second->HasSameLinks(turn)) ++at;
  if (at == end) {
    if (last != nullptr && first != nullptr) turn.connectionsBefore = TurnConnections(*last, *first);
    AddTurnProhibitor(turn);
    SetTurnLaneConnections(turn, true);
    toggle.prohibited = true;
    return toggle;
  }
  const std::vector<CTurnLaneConnection> kept = std::move(at->second->connectionsBefore);
  EraseTurnProhibitor(at->second);
  // The connections lie across the link's downstream node: told as its change.
  NoteChanged(ENetworkElementKind::kLink, fromLink);
  if (last == nullptr || first == nullptr) return toggle;
  // In the order they were kept: each goes back to its place among its lane's downstream lanes.
  for (const CTurnLaneConnection& c : kept) {
    const auto lane = [](const CSegment& s, int index) {
      return index >= 0 && static_cast<std::size_t>(index) < s.lanes.size() ? s.lanes[static_cast<std::size_t>(index)].Get()
                                                                            : nullptr;
    };
    CLane* u = lane(*last, c.fromLane);
    CLane* w = lane(*first, c.toLane);
    if (u == nullptr || w == nullptr) {
      ++toggle.lost;
      continue;
    }
    ConnectAcrossNode(*u, *w, toLink, static_cast<std::size_t>(c.place));
    toggle.lanes.emplace_back(u->id, w->id);
  }
  toggle.remembered = !toggle.lanes.empty();
  if (!toggle.remembered) toggle.lanes = ConnectTurnByDefault(*fromLink, *toLink);
  return toggle;
}

bool CTrafficNetwork::IsTurnProhibited(int fromLinkId, int toLinkId) const {
  auto [first, last] = turnProhibitorIndex.equal_range(fromLinkId);
  for (auto it = first; it != last; ++it)
    if (RefId(it->second->fromLink) == fromLinkId && RefId(it->second->toLink) == toLinkId) return true;
  return false;
}

void CTrafficNetwork::EraseTurnProhibitor(CTurnProhibitorPosition position) {
  TouchDetails();
  auto dropEntry = [position](std::unordered_multimap<int, CTurnProhibitorPosition>& index, int key) {
    auto [first, last] = index.equal_range(key);
    for (auto it = first; it != last; ++it) {
      if (it->second == position) {
        index.erase(it);
        return;
      }
    }
    // Entered under a link id that has changed since: find it by position.
    for (auto it = index.begin(); it != index.end(); ++it) {
      if (it->second == position) {
        index.erase(it);
        return;
      }
    }
  };
  dropEntry(turnProhibitorIndex, RefId(position->fromLink));
  dropEntry(turnProhibitorsByToLink_, RefId(position->toLink));
  turnProhibitors.erase(position);
}

void CTrafficNetwork::DeleteTurnProhibitor(const CTurnProhibitors& prohibitor) {
  TouchDetails();
  auto [first, last] = turnProhibitorIndex.equal_range(RefId(prohibitor.fromLink));
  for (auto it = first; it != last; ++it) {
    if (it->second->HasSameLinks(prohibitor)) {
      EraseTurnProhibitor(it->second);
      return;
    }
  }
}

void CTrafficNetwork::DeleteTurnProhibitorAt(CElementList<CTurnProhibitors>::const_iterator position) {
  TouchDetails();
  if (position == turnProhibitors.cend()) return;
  // An empty erase turns the list's read-only position into one that may be erased.
  EraseTurnProhibitor(turnProhibitors.erase(position, position));
}

void CTrafficNetwork::RebuildTurnProhibitorIndexes() {
  turnProhibitorIndex.clear();
  turnProhibitorsByToLink_.clear();
  for (auto pos = turnProhibitors.begin(); pos != turnProhibitors.end(); ++pos) {
    turnProhibitorIndex.emplace(RefId(pos->fromLink), pos);
    turnProhibitorsByToLink_.emplace(RefId(pos->toLink), pos);
  }
}

void CTrafficNetwork::DeleteNodeTurnLines(CNode* node) {
  if (node == nullptr) {
    TouchDetails();
    return;
  }
  auto [first, last] = nodeTurnLineIndex.equal_range(node->id);
  for (auto it = first; it != last; ++it) nodeTurnLines.erase(it->second);
  nodeTurnLineIndex.erase(node->id);
  NoteChanged(ENetworkElementKind::kNode, node);
}

void CTrafficNetwork::MoveOutlinePoint(CSegmentRef segmentRef, int outlineIndex, const CDoublePoint& point) {
  CSegment* s = segmentRef.Get();
  if (s == nullptr) {
    TouchDetails();
    return;
  }
  s->MoveOutlinePoint(outlineIndex, point);
  // The segment's length changed with its outline: its link's follows, as a save's rebuild of the
  // topology would make it, so that a run before the save simulates the network as shown.
  if (CLink* link = s->link.Get()) link->length = link->ComputeLength();
  NoteChanged(ENetworkElementKind::kSegment, s);
}

void CTrafficNetwork::ResetEndNodeTurnLines(CSegmentRef segmentRef, int outlineIndex, const CDoublePoint& point) {
  CSegment* s = segmentRef.Get();
  if (s == nullptr) return;
  MoveOutlinePoint(s, outlineIndex, point);
  CLink* link = s->link.Get();
  if (link == nullptr) return;
  const CSegment* first = link->GetFirstSegment();
  const CSegment* last = link->GetLastSegment();
  if (first && first->id == s->id && link->upstreamNode) {
    DeleteNodeTurnLines(link->upstreamNode.Get());
    link->upstreamNode->turnLinesDirty = true;
  }
  if (last && last->id == s->id && link->downstreamNode) {
    DeleteNodeTurnLines(link->downstreamNode.Get());
    link->downstreamNode->turnLinesDirty = true;
  }
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "network/Link.h"
#include "network/NodeTurnLine.h"
#include "network/draw/DrawSupport.h"
#include "platform/Types.h"

class CTrafficNetwork;
class CNetworkDrawCache;
class CNode;
class CSegment;

// How one segment is shown: the pen width and colour of its right edge (and centre line).
struct CSegmentStyle {
  int penWidth = 1;
  COLORREF colour = 0;
  bool operator==(const CSegmentStyle&) const = default;
};

// What a view keeps of its drawings of one network, so that painting reads the network and never
// writes it: how segments are shown (plain road class colours, highlighted links), the lines the
// link drawing put the links on (which picking reads), the turn lines worked out for node areas
// whose stored lines are out of date, and the drawing passes' cache of geometry. The view owns it
// and hands it to the network's drawing routines, which fill it.
//
// When the network it follows changes (a new revision number, CTrafficNetwork::GetRevision) the
// styles given to single segments go, and so do the measures when elements came or went (the
// structure's revision): a running simulation retimes the signals while a picture is painted, and
// the colours it gave that picture must not go halfway through it. The drawn lines and worked-out turn lines
// follow the network's change log: those of the links and nodes an edit touched go (a changed
// node takes its links' lines and the areas at both ends of them), the others stay, as the same
// drawing would give them again. Another network, or changes the log does not reach back to,
// drop them all. How segments are shown in general (plain, one measure for all, or their own
// colours) stays.
class CNetworkDrawState {
 public:
  CNetworkDrawState();
  ~CNetworkDrawState();
  CNetworkDrawState(const CNetworkDrawState&) = delete;
  CNetworkDrawState& operator=(const CNetworkDrawState&) = delete;

  // Catches up with the network: drops what it holds by element when the network or its revision
  // is not the one it last followed. Every drawing routine taking the state calls it first.
  void Follow(const CTrafficNetwork& net);

  // ---- how segments are shown ----
  // A segment's own style (its `penWidth` and `colour`) unless the view gave it another, in this
  // order: a style of its own (CTrafficNetwork::HighlightLinks, the plain colours of the vehicle
  // display), the colour of the simulated state (a measure), its road class colour at width 1
  // once the display was reset (CTrafficNetwork::ResetSegmentDisplay).
  CSegmentStyle StyleOf(const CSegment& s) const {
    if (!styles_.empty()) {
      const auto it = styles_.find(&s);
      if (it != styles_.end()) return it->second;
    }
    if (!measures_.empty()) {
      const auto it = measures_.find(&s);
      if (it != measures_.end()) return it->second;
    }
    if (allMeasured_) return *allMeasured_;
    if (plain_) return {1, plain_->ColourOf(s.trafficAttr.type)};
    return {s.penWidth, s.colour};
  }
  // Every segment in its road class colour at width 1, unless a measure colours it; the styles
  // given to single segments go (the measures stay: the simulation's colours outlast a frame).
  void ShowPlain(const network_draw::PlainDisplay& plain);
  void SetStyle(const CSegment& s, CSegmentStyle style) { styles_[&s] = style; }
  // The road class colours of the plain display: the view's own (its document's preferences) once
  // given, else the user settings' (AccessError without them).
  void SetRoadColours(const CRoadColours& colours) { roadColours_ = colours; }
  network_draw::PlainDisplay RoadColours() const {
    return roadColours_ ? network_draw::PlainDisplay::FromColours(*roadColours_) : network_draw::PlainDisplay::FromSettings();
  }

  // ---- the simulated state (speed, density, queue and replay colours) ----
  // The simulation draws what it measured into the view's state, never into the segments: a
  // measure holds until another replaces it or the measures are cleared.
  void SetMeasure(const CSegment& s, CSegmentStyle style) { measures_[&s] = style; }
  // Every segment in one style (the grey beneath the vehicles); the single measures go.
  void SetAllMeasures(CSegmentStyle style);
  void ClearMeasures();
  bool HasMeasures() const { return allMeasured_.has_value() || !measures_.empty(); }
  // Room for that many single measures (a whole network coloured each frame).
  void ReserveMeasures(std::size_t segments) { measures_.reserve(segments); }
  const network_draw::PlainDisplay* Plain() const { return plain_ ? &*plain_ : nullptr; }
  bool HasSegmentStyles() const { return !styles_.empty(); }

  // ---- where the links were drawn ----
  // The line (world coordinates) the link was last drawn on by CLink::Draw through the network's
  // drawing; null when it was not drawn since it (or one of its nodes) last changed.
  const CLink::CDrawnLine* DrawnLineOf(const CLink& link) const;
  void RecordDrawnLine(const CLink& link, const CLink::CDrawnLine& line);
  // Changes whenever a recorded line changes.
  std::uint64_t DrawnLineRevision() const { return drawnLineRevision_; }

  // ---- node areas ----
  // The turn lines worked out for a node whose stored ones are out of date (its turnLinesDirty
  // set); null when not worked out yet. An empty list: worked out, nothing to draw.
  const std::vector<CNodeTurnLine>* WorkedOutTurnLines(const CNode& node) const;
  // Starts the node's list afresh (empty), for the lines about to be worked out.
  void StartTurnLines(const CNode& node);
  // Adds a line worked out for the node.
  void RecordTurnLine(const CNode& node, const CNodeTurnLine& line);
  // Changes whenever a node's turn lines were worked out.
  std::uint64_t TurnLineGeneration() const { return turnLineGeneration_; }
  // Room for the areas of that many nodes about to be worked out (a whole network after a load).
  void ReserveTurnLines(std::size_t nodes);
  // Forgets every worked-out turn line: they are worked out again at the next painting.
  void ForgetTurnLines();
  // Every node's area was worked out by a pass over the whole network since the network or the
  // worked-out lines last changed: a pass has nothing to work out (nor to ask memory ahead for).
  bool AreasWorkedOut() const { return areasWorkedOut_; }
  void MarkAreasWorkedOut() { areasWorkedOut_ = true; }

  // The drawing passes' cache of geometry.
  CNetworkDrawCache& Cache() { return *cache_; }
  // Bytes held by the cache of the visible primitives' drawings (for the record).
  std::size_t MemoryUse() const;

 private:
  // Drops what the changes since revision_ touched; false when the log does not reach back.
  bool FollowChanges(const CTrafficNetwork& net);

  const CTrafficNetwork* network_ = nullptr;
  std::uint64_t revision_ = 0;
  std::uint64_t structureRevision_ = 0;
  std::optional<network_draw::PlainDisplay> plain_;
  std::optional<CRoadColours> roadColours_;
  std::unordered_map<const CSegment*, CSegmentStyle> styles_;
  std::unordered_map<const CSegment*, CSegmentStyle> measures_;
  std::optional<CSegmentStyle> allMeasured_;
  std::unordered_map<const CLink*, CLink::CDrawnLine> drawnLines_;
  std::uint64_t drawnLineRevision_ = 0;
  std::unordered_map<const CNode*, std::vector<CNodeTurnLine>> turnLines_;
  std::uint64_t turnLineGeneration_ = 0;
  bool areasWorkedOut_ = false;
  std::unique_ptr<CNetworkDrawCache> cache_;
};

// Splitting a segment in two and merging a segment with its successor. Both change how a link is
// divided without changing the road: lanes, lane groups, lane connections, sensors and control
// devices follow the part of the road they stand on.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "network/ControlDevice.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Link.h"
#include "network/NetworkViewObserver.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/SignalController.h"
#include "network/TrafficNetwork.h"

namespace {

constexpr double kFractionTolerance = 1e-6;

// The lane of `segment` at the lane position, empty when the segment has no lane there.
CLaneRef LaneAtPosition(const CSegment& segment, int position) {
  for (const CLaneRef& lane : segment.lanes)
    if (lane && lane->position == position) return lane;
  return {};
}

// Moves a sensor or device (anything with segment, lane and position) onto `to`, keeping its lane
// position across the road.
template <class Item>
void Rehome(Item& item, CSegment& to) {
  const int lanePosition = item.lane ? item.lane->position : -1;
  item.segment = &to;
  item.lane = lanePosition >= 0 ? LaneAtPosition(to, lanePosition) : CLaneRef{};
}

// Split step for the sensors or devices of `s`: those up to the split point stay, the others move
// to `e`, each keeping its place on the road.
template <class Ref>
void SplitItems(std::vector<Ref>& fromList, std::vector<Ref>& toList, CSegment& e, double f) {
  std::vector<Ref> stay;
  stay.reserve(fromList.size());
  for (const Ref& ref : fromList) {
    if (!ref) {
      stay.push_back(ref);
      continue;
    }
    const double h = 1.0 - ref->position;  // fraction from the upstream start
    if (h <= f) {
      ref->position = 1.0 - h / f;
      stay.push_back(ref);
    } else {
      ref->position = 1.0 - (h - f) / (1.0 - f);
      Rehome(*ref, e);
      toList.push_back(ref);
    }
  }
  fromList = std::move(stay);
}

// Merge step: the items of S keep their distance from the upstream start (a = S's old length,
// b = the merged length), the items of D their distance from the downstream end and join S.
template <class Ref>
void MergeItems(std::vector<Ref>& sList, std::vector<Ref>& dList, CSegment& s, double a, double b,
                double dLength) {
  // A merged segment of no length has no place to rescale to: positions then stay as they were.
  const bool scale = b > 0.0 && std::isfinite(b);
  for (const Ref& ref : sList)
    if (ref && scale) ref->position = 1.0 - (1.0 - ref->position) * a / b;
  for (const Ref& ref : dList) {
    if (!ref) continue;
    if (scale) ref->position = ref->position * dLength / b;
    Rehome(*ref, s);
    sList.push_back(ref);
  }
  dList.clear();
}

// The multi-period signal device whose controller `c` is, when it stands on `segment`.
bool HoldsDeviceOf(const CSegment& segment, const CSignalController& c) {
  return std::any_of(segment.devices.begin(), segment.devices.end(), [&c](const CControlDeviceRef& d) {
    return d && d->type == CControlDevice::kMultiPeriodSignal &&
           d->id + CControlDevice::kSignalControllerIdOffset == c.id;
  });
}

// Drops repeated movements of a phase, keeping the first of each.
void DropRepeatedMovements(std::vector<CSegmentMovement>& movements) {
  std::vector<CSegmentMovement> kept;
  kept.reserve(movements.size());
  for (const CSegmentMovement& m : movements)
    if (std::find(kept.begin(), kept.end(), m) == kept.end()) kept.push_back(m);
  movements = std::move(kept);
}

// After S was split into S and E: a segment controller of S stays with its signal device, or,
// without one, goes with S's downstream end, where it stops the traffic; its movements out of S
// then start from E, or, when it stays on S, lead into E. Either way the lane groups it served
// are served again (E's mirror S's).
void CarryControllersAcrossSplit(CElementList<CSignalController>& controllers, CSegment& s, CSegment& e) {
  for (CSignalController& c : controllers) {
    if (c.typeCode != CSignalController::kSegmentController || c.segment.Get() != &s) continue;
    const bool staysUpstream = HoldsDeviceOf(s, c);
    for (auto& [start, phases] : c.plans) {
      for (auto& [number, phase] : phases) {
        for (CSegmentMovement& m : phase.segmentMovements) {
          if (m.first.Get() != &s) continue;
          if (staysUpstream)
            m.second = &e;
          else
            m.first = &e;
        }
        DropRepeatedMovements(phase.segmentMovements);
      }
    }
    if (!staysUpstream) c.segment = &e;
  }
}

// ---- the steps of a split (CTrafficNetwork::SplitSegment) ----

// The points across S at `f` of its length from its upstream start, where a split cuts it; false
// where no split is made: `f` outside (0, 1) by the tolerance (the new segment would run backwards
// or past the segment's end), or edges that give no finite point there.
bool SplitPointOf(const CSegment& s, double f, CDoublePoint& left, CDoublePoint& right) {
  if (!(f > 0.0 && f < 1.0) || f < kFractionTolerance || std::fabs(1.0 - f) < kFractionTolerance) return false;
  s.GetEdgePointsAt(1.0 - f, left, right);
  return std::isfinite(left.x) && std::isfinite(left.y) && std::isfinite(right.x) && std::isfinite(right.y);
}

// What a split of S changes, kept before it changes anything: S itself, the segments of its link,
// the places of its sensors and devices, its lanes' onward connections and its segment
// controllers. Back puts it all back, which takes no memory, then lets the new segment go.
class CSplitUndo {
 public:
  CSplitUndo(CSegment& s, CElementList<CSignalController>& controllers) : s_(s), segment_(s) {
    if (const CLink* link = s.link.Get()) linkSegments_ = link->segments;
    for (const CSensorRef& e : s.sensors)
      if (e) sensors_.push_back({e.Get(), {e->position, e->segment, e->lane}});
    for (const CControlDeviceRef& d : s.devices)
      if (d) devices_.push_back({d.Get(), {d->position, d->segment, d->lane}});
    // Every lane of the link: storing the new segment makes the link's default connections.
    const std::vector<CSegmentRef> own{CSegmentRef(&s)};
    for (const CSegmentRef& each : linkSegments_.empty() ? own : linkSegments_)
      if (each)
        for (const CLaneRef& a : each->lanes)
          if (a) lanes_.push_back({a.Get(), a->downstreamLanes, a->reachableLinks});
    for (CSignalController& c : controllers)
      if (c.typeCode == CSignalController::kSegmentController && c.segment.Get() == &s)
        controllers_.push_back({&c, c.segment, c.plans});
  }

  // The link's lanes take back the connections they had (drawn, read, or defaults alike).
  void Reconnect() {
    for (const LaneLinks& a : lanes_) {
      a.lane->downstreamLanes = a.downstreamLanes;
      a.lane->reachableLinks = a.reachableLinks;
    }
  }

  // `newId` is the new segment's, stored or only taken from `pools`.
  void Back(CTrafficNetwork& network, CNetworkIdPools& pools, int newId) {
    s_ = std::move(segment_);
    if (CLink* link = s_.link.Get()) {
      link->segments = std::move(linkSegments_);
      link->UpdateLengthAndSegmentOrder();
    }
    for (auto& [e, place] : sensors_) place.PutBack(*e);
    for (auto& [d, place] : devices_) place.PutBack(*d);
    for (LaneLinks& a : lanes_) {
      a.lane->downstreamLanes = std::move(a.downstreamLanes);
      a.lane->reachableLinks = std::move(a.reachableLinks);
    }
    for (ControllerPlans& c : controllers_) {
      c.controller->segment = c.segment;
      c.controller->plans = std::move(c.plans);
    }
    if (CSegment* made = network.FindSegment(newId)) {
      // The sensors and devices it took are back on the segment: it goes without them. Nothing
      // leads into its lanes any more.
      made->sensors.clear();
      made->devices.clear();
      network.DeleteSegment(made);
    } else {
      pools.ReleaseSegmentId(newId);
    }
  }

 private:
  struct ItemPlace {
    double position;
    CSegmentRef segment;
    CLaneRef lane;

    template <class Item>
    void PutBack(Item& item) const {
      item.position = position;
      item.segment = segment;
      item.lane = lane;
    }
  };
  struct LaneLinks {
    CLane* lane;
    std::vector<CLaneRef> downstreamLanes;
    std::vector<CLinkRef> reachableLinks;
  };
  struct ControllerPlans {
    CSignalController* controller;
    CSegmentRef segment;
    std::map<int, CPhaseMap> plans;
  };

  CSegment& s_;
  CSegment segment_;
  std::vector<CSegmentRef> linkSegments_;
  std::vector<std::pair<CSensor*, ItemPlace>> sensors_;
  std::vector<std::pair<CControlDevice*, ItemPlace>> devices_;
  std::vector<LaneLinks> lanes_;
  std::vector<ControllerPlans> controllers_;
};

// S ends at the split point, and loses its toll station, which stands at the downstream end.
void EndAtSplitPoint(CSegment& s, const CDoublePoint& left, const CDoublePoint& right) {
  s.leftEnd = left;
  s.rightEnd = right;
  s.RecomputeMiddlePoints(true);
  s.RecomputeMiddlePoints(false);
  s.hasToll = 0;
}

// E, the part from the split point to where S ended (`part`: S as it was), with the id taken for
// it and S's lane and lane-group counts but none of its lanes, lane groups, sensors or devices:
// stored (which gives it lanes and lane groups of its own) and put after S in their link.
CSegment& StoreDownstreamPart(CTrafficNetwork& network, CSegment& s, CSegment& part, int id, const CDoublePoint& left,
                              const CDoublePoint& right) {
  part.id = id;
  part.leftStart = left;
  part.rightStart = right;
  part.RecomputeMiddlePoints(true);
  part.RecomputeMiddlePoints(false);
  part.laneGroups.clear();
  part.lanes.clear();
  part.sensors.clear();
  part.devices.clear();
  part.laneCount = s.laneCount;
  part.laneGroupCount = s.laneGroupCount;
  CSegment* e = network.AddSegment(part);
  if (CLink* link = s.link.Get()) {
    auto at = std::find_if(link->segments.begin(), link->segments.end(),
                           [&s](const CSegmentRef& r) { return r.Get() == &s; });
    link->segments.insert(at == link->segments.end() ? at : std::next(at), e);
    link->UpdateLengthAndSegmentOrder();
  }
  return *e;
}

// Lane i of S now leads straight into lane i of E, which takes over the onward connections.
void HandOverLanes(CSegment& s, CSegment& e) {
  for (std::size_t i = 0; i < s.lanes.size() && i < e.lanes.size(); ++i) {
    CLane* a = s.lanes[i].Get();
    CLane* b = e.lanes[i].Get();
    if (a == nullptr || b == nullptr) continue;
    b->reachableLinks = a->reachableLinks;
    b->downstreamLanes = a->downstreamLanes;
    b->segment = &e;
    b->position = a->position;
    b->rule = a->rule;
    a->downstreamLanes.assign(1, b);
    a->reachableLinks.clear();
  }
}

// E's lane groups mirror S's: their values, and their lanes by position across the road.
void MirrorLaneGroups(const CSegment& s, CSegment& e) {
  for (std::size_t g = 0; g < s.laneGroups.size() && g < e.laneGroups.size(); ++g) {
    const CLaneGroup* from = s.laneGroups[g].Get();
    CLaneGroup* to = e.laneGroups[g].Get();
    if (from == nullptr || to == nullptr) continue;
    to->windowCapacity = from->windowCapacity;
    to->unitExtension = from->unitExtension;
    to->maxGreen = from->maxGreen;
    to->minGreen = from->minGreen;
    for (const CLaneRef& member : from->lanes) {
      if (!member) continue;
      if (CLaneRef lane = LaneAtPosition(e, member->position)) {
        to->lanes.push_back(lane);
        lane->laneGroup = to;
      }
    }
    to->saturationFlow = from->saturationFlow;
    to->signalPhase = from->signalPhase;
  }
}

// Before D is merged into S: D's segment controllers move to S with their movements, and a
// movement from S into D leads on into the segments D led into (`dNext`), as it did before a
// split made D. In two steps: the movements rewritten, which takes memory, while nothing has
// changed; then put in place, which takes none.
struct CControllerMerge {
  struct Phase {
    std::vector<CSegmentMovement>* movements;
    std::vector<CSegmentMovement> rewritten;
  };
  std::vector<Phase> phases;
  std::vector<CSignalController*> moving;  // the controllers of D

  void Plan(CElementList<CSignalController>& controllers, CSegment& s, CSegment& d, const std::vector<CSegmentRef>& dNext) {
    for (CSignalController& c : controllers) {
      if (c.typeCode != CSignalController::kSegmentController) continue;
      const bool onD = c.segment.Get() == &d;
      if (!onD && c.segment.Get() != &s) continue;
      for (auto& [start, phases_] : c.plans) {
        for (auto& [number, phase] : phases_) {
          std::vector<CSegmentMovement> rewritten;
          rewritten.reserve(phase.segmentMovements.size() + dNext.size());
          for (const CSegmentMovement& m : phase.segmentMovements) {
            if (m.first.Get() == &d) {
              rewritten.emplace_back(CSegmentRef(&s), m.second);
            } else if (m.first.Get() == &s && m.second.Get() == &d) {
              for (const CSegmentRef& next : dNext) rewritten.emplace_back(CSegmentRef(&s), next);
            } else {
              rewritten.push_back(m);
            }
          }
          DropRepeatedMovements(rewritten);
          phases.push_back({&phase.segmentMovements, std::move(rewritten)});
        }
      }
      if (onD) moving.push_back(&c);
    }
  }
  void Apply(CSegment& s) {
    for (Phase& p : phases) p.movements->swap(p.rewritten);
    for (CSignalController* c : moving) c->segment = &s;
  }
};

}  // namespace

CSegmentRef CTrafficNetwork::SplitSegment(CSegmentRef segmentRef, double f) {
  Touch();
  CSegment* s = segmentRef.Get();
  if (s == nullptr) return {};
  CDoublePoint left, right;
  if (!SplitPointOf(*s, f, left, right)) return s;

  // Everything the split changes is kept first, while nothing has changed yet: a split the system
  // refuses memory in the middle of is undone whole, so that the network is as it was.
  CSplitUndo undo(*s, signalControllers);
  CSegment downstream = *s;
  const int newId = FirstFreeSegmentId();
  MarkSegmentId(newId);
  try {
    EndAtSplitPoint(*s, left, right);
    CSegment& e = StoreDownstreamPart(*this, *s, downstream, newId, left, right);
    // Storing it gave the link the default lane connections: a turn drawn by hand would lose its
    // lanes, and the paths the turn.
    undo.Reconnect();
    HandOverLanes(*s, e);
    MirrorLaneGroups(*s, e);
    SplitItems(s->sensors, e.sensors, e, f);
    SplitItems(s->devices, e.devices, e, f);
    CarryControllersAcrossSplit(signalControllers, *s, e);
  } catch (...) {
    undo.Back(*this, *idPools, newId);
    throw;
  }
  return s;
}

CSegmentRef CTrafficNetwork::MergeDownstreamSegment(CSegmentRef segmentRef, CSegmentRef downstreamRef) {
  CRemovalBatch batch(*this);
  Touch();
  CSegment* s = segmentRef.Get();
  CSegment* d = downstreamRef.Get();
  if (s == nullptr || d == nullptr || s == d) return {};
  if (s->laneCount != d->laneCount || s->laneGroupCount != d->laneGroupCount) return {};
  // Only a segment's own successor can be merged into it: anything else would stretch it over the
  // segments between them.
  CLink* link = s->link.Get();
  if (link == nullptr || d->link.Get() != link) return {};
  const auto at = std::find_if(link->segments.begin(), link->segments.end(),
                               [s](const CSegmentRef& r) { return r.Get() == s; });
  if (at == link->segments.end() || std::next(at) == link->segments.end() || std::next(at)->Get() != d) return {};

  std::vector<CSegmentRef> dNext;
  d->CollectDownstreamSegments(dNext);
  // What the merge takes memory for is made first, while nothing has changed: a merge the system
  // refuses memory leaves both segments as they were.
  CControllerMerge controllers;
  controllers.Plan(signalControllers, *s, *d, dNext);
  std::vector<std::pair<std::vector<CLaneRef>, std::vector<CLinkRef>>> onward(s->lanes.size());
  for (std::size_t c = 0; c < s->lanes.size() && c < d->lanes.size(); ++c)
    if (d->lanes[c]) onward[c] = {d->lanes[c]->downstreamLanes, d->lanes[c]->reachableLinks};
  s->sensors.reserve(s->sensors.size() + d->sensors.size());
  s->devices.reserve(s->devices.size() + d->devices.size());
  // The view hears of it while nothing has changed, and D is still stored.
  if (highlightView) highlightView->OnSegmentRemoved(d->id);

  controllers.Apply(*s);
  const double a = s->GetEdgeLength(true);
  s->leftEnd = d->leftEnd;
  s->rightEnd = d->rightEnd;
  s->RecomputeMiddlePoints(true);
  s->RecomputeMiddlePoints(false);
  const double b = s->GetEdgeLength(true);
  const double dLength = d->GetEdgeLength(true);
  s->hasToll = d->hasToll;

  for (std::size_t c = 0; c < s->lanes.size(); ++c) {
    CLane* lane = s->lanes[c].Get();
    if (lane == nullptr) continue;
    lane->downstreamLanes = std::move(onward[c].first);
    lane->reachableLinks = std::move(onward[c].second);
  }

  MergeItems(s->sensors, d->sensors, *s, a, b, dLength);
  MergeItems(s->devices, d->devices, *s, a, b, dLength);

  DeleteSegment(d);
  link->UpdateLengthAndSegmentOrder();
  return s;
}

void CTrafficNetwork::MergeShortSegmentsOfLink(CLinkRef linkRef, double minimumLength) {
  CRemovalBatch batch(*this);
  Touch();
  CLink* link = linkRef.Get();
  if (link == nullptr) return;
  std::vector<CSegmentRef>& list = link->segments;
  std::size_t i = 0;
  while (i + 1 < list.size()) {
    const CSegmentRef p = list[i];
    const CSegmentRef q = list[i + 1];
    if (!p || !q) {
      ++i;
      continue;
    }
    if (q->GetLength(false) < minimumLength) {
      const std::size_t before = list.size();
      // After a merge stay at p to test its new successor; a refused merge leaves the pair as it
      // is and the walk goes on from q.
      if (MergeDownstreamSegment(p, q) && list.size() < before) continue;
    }
    ++i;
  }
}

/*
 * Works out the order in which packets on a node's incoming links get their turn to cross in one
 * step. OrderCrossings walks links, then segments, then each segment's lane queues before its
 * moving packets, and writes a SortKey into those near enough to matter. These are sorted, while
 * the rest wait in deferred_ and are appended behind them. The buffer belongs to the node and the
 * key to the packet, so each call overwrites what an earlier ordering left in them.
 */
#include "supply/SimNode.h"

#include <algorithm>
#include <climits>

#include "core/RandomStream.h"
#include "supply/SimLink.h"
#include "supply/SimSegment.h"

namespace {

constexpr double kSlowestDischarge = 0.0005;

// The lane group that holds a lane position: groups counted in order until their lanes pass it,
// the last group when they never do.
const CSimLaneGroup* GroupOfLane(const CSimSegment& segment, int laneIndex) {
  // With groups of 2 and 1 lanes, index 1 gives the first group (2 > 1), index 2 the second (3 >
  // 2), and index 5 falls through to the second as the last one seen. Null comes back only when no
  // group reference is set.
  const CSimLaneGroup* last = nullptr;
  int lanes = 0;
  for (const CSimRef<CSimLaneGroup>& g : segment.laneGroups) {
    if (!g) continue;
    last = g.Get();
    lanes += g->GetLaneCount();
    if (lanes > laneIndex) return last;
  }
  return last;
}

}  // namespace

void CSimNode::GetOutLinkIds(std::vector<int>& out) const {
  out.clear();
  for (const CSimRef<CSimLink>& l : outLinks)
    if (l) out.push_back(l->Id);
}

void CSimNode::OrderCrossings(std::vector<CPacket*>& out, double step, CRandomStream& random, const int* linkMoving,
                              const int* linkQueued) {
  out.clear();
  deferred_.clear();
  const double limit = 2.0 * step;
  const bool counted = linkMoving != nullptr && linkQueued != nullptr && inLinkPositions.size() == inLinks.size();
  for (std::size_t i = 0; i < inLinks.size(); ++i) {
    if (counted) {
      // A negative position has no entry in the count arrays, so the link's own counters decide
      // below.
      const int position = inLinkPositions[i];
      if (position >= 0 && linkMoving[position] + linkQueued[position] == 0) continue;
    }
    const CSimRef<CSimLink>& link = inLinks[i];
    if (!link || link->Moving + link->Queued == 0) continue;
    for (const CSimRef<CSimSegment>& segmentRef : link->segments) {
      if (!segmentRef) continue;
      const CSimSegment& segment = *segmentRef;
      const bool queues = segment.GetQueuedPackets() > 0;
      if (!queues && segment.MovingPackets().empty()) continue;
      const double ahead = link->Length - segment.DistanceFromLinkStart;
      const auto keyOf = [&](const CPacket& p, double v) {
        // With ahead 200, Length 200 and Position 0.75, 50 m remain to the link end; that distance
        // is divided by spacing times discharge rate.
        const double key = (ahead - segment.Length * p.Position) / (CSimLane::kQueueSpacing * v);
        return key < 0.0 ? 0.0 : key;
      };
      for (const CSimRef<CSimLaneGroup>& group : segment.laneGroups) {
        if (!queues) break;
        if (!group) continue;
        const double v = std::max(group->Capacity, kSlowestDischarge);
        for (const CSimRef<CSimLane>& lane : group->lanes) {
          if (!lane) continue;
          bool deferring = false;
          bool head = true;
          for (CPacket& p : lane->Queue()) {
            __builtin_prefetch(&p.place);
            if (deferring) {
              deferred_.push_back(&p);
              continue;
            }
            if (p.Position > 1.0) p.Position = 1.0;
            double key = keyOf(p, v);
            // Heads standing at the link end all have key 0, so this draw settles which lane goes
            // first. Each non-empty queue takes one draw, so changing the walk order changes the
            // result for a given seed.
            if (head) key += random.UniformRange(0.001, 0.002);
            head = false;
            if (key > limit) {
              deferring = true;
              deferred_.push_back(&p);
            } else {
              p.SortKey = key;
              out.push_back(&p);
            }
          }
        }
      }
      bool deferring = false;
      int lastLane = INT_MIN;
      double laneV = kSlowestDischarge;
      for (const CPacket& moving : segment.MovingPackets()) {
        CPacket& p = const_cast<CPacket&>(moving);
        // The move of every packet listed reads its place next: the line is on its way meanwhile.
        __builtin_prefetch(&p.place);
        if (deferring) {
          deferred_.push_back(&p);
          continue;
        }
        if (p.LaneIndex != lastLane) {  // packets of a segment mostly share their lane
          lastLane = p.LaneIndex;
          const CSimLaneGroup* group = GroupOfLane(segment, p.LaneIndex);
          laneV = std::max(group != nullptr ? group->Capacity : 0.0, kSlowestDischarge);
        }
        const double key = keyOf(p, laneV);
        if (key > limit) {
          deferring = true;
          deferred_.push_back(&p);
        } else {
          p.SortKey = key;
          out.push_back(&p);
        }
      }
    }
  }
  // Only the near packets have fresh keys; sorting after the append would mix in stale ones.
  SortPacketsByKey(out);
  out.insert(out.end(), deferred_.begin(), deferred_.end());
}

/*
 * Copies the simulator's current state into a picture and lets the picture do the drawing.
 * TakePicture walks the segments once, gathering speeds, packets and incidents in force, then adds
 * the density and queue values of the last closed period. Those period values are held through
 * shared pointers, so successive pictures of one period can share them. The drawing and colouring
 * methods build a temporary picture, in full or with just the fields they need, and pass it the
 * network; ColourLinksByValue alone writes to the draw state directly. Without a network none of
 * them draws anything.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "network/Link.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/DrawContext.h"
#include "supply/MoeStore.h"
#include "supply/SimulationColours.h"
#include "supply/SimulationPicture.h"
#include "supply/SupplySimulator.h"

namespace {

// Index + 1 of the last collection period that has closed by the simulator's current time; 0
// before the first has closed (or when the series does not hold it yet).
int LastClosedPeriod(std::size_t closed, const CSupplySimulator& sim) {
  // The same lower bound of 60 s as in IsMeasurementTime, which decides when periods close; the
  // two must agree or the index would point at the wrong period.
  const int step = std::max(sim.UpdateInterval, 60);
  // Whole periods elapsed since the clock's start: with a start of 25200, a step of 300 and a
  // current time of 26000, 800 / 300 truncates to 2.
  const double n = std::trunc((sim.CurrentTime - sim.Clock.GetSecondsOfDay()) / step);
  // Written as a negated comparison so that a NaN also gives 0. Testing the range as a double
  // keeps the cast below within int.
  if (!(n >= 1.0) || n > static_cast<double>(closed)) return 0;
  return static_cast<int>(n);
}

// The network's segment of a component: the one it was built from, unless that is another id's now
// (the pieces of a split).
const CSegment* NetworkSegmentOf(const CSimSegment& c, const CTrafficNetwork& network) {
  if (c.networkSegment != nullptr && c.networkSegment->id == c.Id) return c.networkSegment;
  // May give null when the network has no segment of that id; TakePicture stores the result as it
  // is.
  return network.FindSegment(c.Id);
}

}  // namespace

// Packets and incidents are copied by value, while segment pointers still refer to the network,
// whose revision is noted with them. The previous picture may be null, but it must not be the one
// being filled: the lists are cleared before its sizes and period values are read.
void CSupplySimulator::TakePicture(CSimulationPicture& picture, const CSimulationPicture* previous) const {
  picture.vehicles.clear();
  picture.segments.clear();
  picture.speeds.clear();
  picture.incidents.clear();
  picture.currentTime = CurrentTime;
  picture.clockStart = Clock.GetSecondsOfDay();
  picture.advanceInterval = AdvanceInterval;
  picture.useAmsModel = UseAmsModel;
  picture.vehicleCount = CountVehicles();
  if (network_ == nullptr) return;
  picture.networkRevision = network_->GetRevision();
  picture.speeds.reserve(segments_.Size());
  if (previous != nullptr) {
    // The last picture's size plus an eighth, so that modest growth needs no reallocation: 8000
    // vehicles before reserve room for 9000.
    picture.vehicles.reserve(previous->vehicles.size() + previous->vehicles.size() / 8);
    picture.segments.reserve(previous->segments.size() + previous->segments.size() / 8);
  }
  for (const CSimSegment* component : segments_) {
    const CSegment* segment = NetworkSegmentOf(*component, *network_);
    // Every component gets a speed entry, even an empty one; the segments list below takes only
    // those that hold packets.
    picture.speeds.push_back({component->Id, segment, component->Speed, 0.0, 0});
    // A segment's vehicles lie side by side in the one list, moving packets first, then the queues
    // lane by lane. With 10 vehicles already stored, 3 moving and 2 queued give first 10 and count
    // 5.
    const auto first = static_cast<std::uint32_t>(picture.vehicles.size());
    const auto take = [&](const CPacket& p) {
      picture.vehicles.push_back({p.Position, p.GetUnits() * kUnitSize, p.Speed, p.LaneIndex, p.Queued});
    };
    for (const CPacket& p : component->MovingPackets()) take(p);
    component->ForEachLane([&](const CSimLane& lane) {
      for (const CPacket& p : lane.Queue()) take(p);
    });
    const auto count = static_cast<std::uint32_t>(picture.vehicles.size()) - first;
    if (count != 0) picture.segments.push_back({component->Id, segment, component->Length, first, count});
  }
  // Copied, because RemoveIncident erases the entries these pointers lead into.
  for (const CIncident* incident : IncidentsInForce()) picture.incidents.push_back(*incident);

  // The periods' observations change only when a period closes: a picture of the same period
  // shares them with the previous one, as long as the network is the one they were resolved
  // against (a rejoin inside the period removes the piece some of them name).
  const bool sameNetwork = previous != nullptr && previous->networkRevision == picture.networkRevision;
  // Lets go of this picture's share only; values that another picture still holds live on.
  picture.densities.reset();
  picture.queueLengths.reset();
  picture.densityPeriod = picture.queuePeriod = 0;
  if (moe_ == nullptr) return;
  const auto& densities = moe_->GetDensities().GetClosedPeriods();
  picture.densityPeriod = LastClosedPeriod(densities.size(), *this);
  if (picture.densityPeriod > 0) {
    // The previous values must also exist: a picture can carry the period number without them.
    if (sameNetwork && previous->densityPeriod == picture.densityPeriod && previous->densities) {
      picture.densities = previous->densities;
    } else {
      auto values = std::make_shared<CSimulationPicture::Values>();
      // Periods count from 1 and the series from 0. An observation whose component is gone is left
      // out.
      for (const CPointObservation& o : densities[static_cast<std::size_t>(picture.densityPeriod) - 1]) {
        const CSimSegment* component = segments_.Find(o.element);
        if (component != nullptr)
          values->push_back({o.element, NetworkSegmentOf(*component, *network_), o.value, component->JamDensity, 0});
      }
      picture.densities = std::move(values);
    }
  }
  const auto& queues = moe_->GetQueueLengths().GetClosedPeriods();
  // Worked out separately from the density period, since each series has its own number of closed
  // periods.
  picture.queuePeriod = LastClosedPeriod(queues.size(), *this);
  if (picture.queuePeriod > 0) {
    if (sameNetwork && previous->queuePeriod == picture.queuePeriod && previous->queueLengths) {
      picture.queueLengths = previous->queueLengths;
    } else {
      auto values = std::make_shared<CSimulationPicture::Values>();
      for (const CPointObservation& o : queues[static_cast<std::size_t>(picture.queuePeriod) - 1]) {
        // Queues are observed by lane, so the segment is reached through the lane. Unlike a
        // density, an observation whose lane or component is not found is kept, with a null
        // segment or zero length.
        const CLane* lane = network_->FindLane(o.element);
        const CSegment* segment = lane != nullptr ? lane->segment.Get() : nullptr;
        const CSimSegment* component = segment != nullptr ? segments_.Find(segment->id) : nullptr;
        values->push_back({o.element, segment, o.value, component != nullptr ? component->Length : 0.0,
                           lane != nullptr ? lane->position : 0});
      }
      picture.queueLengths = std::move(values);
    }
  }
}

// No previous picture is passed, so the period values are built anew on each call.
void CSupplySimulator::DrawVehicles(platform::IDrawContext& dc, const CPoint& origin, double scale,
                                    const CRect& visible, CNetworkDrawState& state) const {
  if (network_ == nullptr) return;
  CSimulationPicture picture;
  TakePicture(picture);
  picture.DrawVehicles(dc, *network_, origin, scale, visible, state);
}

void CSupplySimulator::ColourSegmentsBySpeed(CNetworkDrawState& state) const {
  if (network_ == nullptr) return;
  CSimulationPicture picture;
  TakePicture(picture);
  picture.ColourSegmentsBySpeed(*network_, state);
}

void CSupplySimulator::DrawDensities(platform::IDrawContext& dc, const CPoint& origin, double scale,
                                     CNetworkDrawState& state) const {
  if (network_ == nullptr) return;
  CSimulationPicture picture;
  TakePicture(picture);
  picture.DrawDensities(dc, *network_, origin, scale, state);
}

void CSupplySimulator::DrawQueueLengths(platform::IDrawContext& dc, const CPoint& origin, double scale,
                                        CNetworkDrawState& state) const {
  if (network_ == nullptr) return;
  CSimulationPicture picture;
  TakePicture(picture);
  picture.DrawQueueLengths(dc, *network_, origin, scale, state);
}

void CSupplySimulator::DrawIncidents(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  if (network_ == nullptr) return;
  CSimulationPicture picture;
  // Only the incident list is filled here, which spares the walk over all segments and packets.
  for (const CIncident* incident : IncidentsInForce()) picture.incidents.push_back(*incident);
  picture.DrawIncidents(dc, *network_, origin, scale);
}

void CSupplySimulator::DrawGreenMovements(platform::IDrawContext& dc, const CPoint& origin, double scale,
                                          const CRect& visible) const {
  if (network_ == nullptr) return;
  CSimulationPicture picture;
  // The movements are drawn from the network for the current time and step, so no packets are
  // gathered.
  picture.currentTime = CurrentTime;
  picture.advanceInterval = AdvanceInterval;
  picture.DrawGreenMovements(dc, *network_, origin, scale, visible);
}

void CSupplySimulator::ColourLinksByValue(const std::unordered_map<int, double>& values,
                                          CNetworkDrawState& state) const {
  if (network_ == nullptr) return;
  state.Follow(*network_);
  for (const auto& [linkId, speed] : values) {
    const CLink* link = network_->FindLink(linkId);
    if (link == nullptr) continue;
    // Metres per second to kilometres per hour: 10 becomes 36.
    const double kmh = speed * 3.6;
    // A speed below kFloor counts as no measurement rather than as the slowest traffic.
    const COLORREF colour = kmh < kFloor ? kNoMeasureColour : SpeedColour(kmh);
    // The value belongs to the link, so all its segments get the same colour; links without a
    // value are not touched here.
    for (const CSegmentRef& s : link->segments)
      if (s) state.SetMeasure(*s, {2, colour});
  }
}

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/TimeInterval.h"
#include "dtainput/Incident.h"
#include "platform/Types.h"
#include "supply/TripTally.h"

class CNetworkDrawState;
class CSegment;
class CTrafficNetwork;
namespace platform {
class IDrawContext;
}

// One state of a simulation as the view draws it: the packets on the segments and in the lanes'
// queues, the segments' speeds, the last closed period's densities and queue lengths, the
// incidents in force and the clock. The simulator fills it (CSupplySimulator::TakePicture); the
// drawing reads the picture and the network, never the simulator, so that a picture taken on the
// thread that simulates can be drawn on the GUI thread while the simulation goes on.
//
// Every element pointer a picture holds, its own and those of the values it shares with other
// pictures, was taken at networkRevision: the drawing trusts them only while the network still
// has that revision, and otherwise looks the elements up by id (a split, a rejoin or an edit
// since may have freed them). Values are shared only between pictures of one revision.
//
// The drawing routines are those of the simulator (CSupplySimulator::DrawVehicles ...): on the
// view's device context with its origin (the whole-metre world point at device (0, 0)) and scale
// (metres per pixel); visible rectangles in world metres. Whatever is selected into the context
// is put back. How the segments are to be shown by the view's own segment drawing (speed,
// density and queue colours) goes to the view's drawing state as measures.
class CSimulationPicture {
 public:
  struct Vehicle {
    double position = 0.0;  // share of the segment still ahead (1 at its upstream end)
    double length = 0.0;    // metres: vehicle units x 5
    double speed = 0.0;     // m/s
    std::int8_t lane = 0;
    bool queued = false;
  };
  // The vehicles of one segment: [first, first + count) of the list.
  struct SegmentVehicles {
    int segmentId = 0;
    const CSegment* segment = nullptr;  // the network's segment of that id when taken
    double length = 0.0;                // the simulation segment's length in metres
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  struct SegmentValue {
    int id = 0;                         // segment id (speeds, densities) or lane id (queue lengths)
    const CSegment* segment = nullptr;  // the network's segment (of the lane) when taken
    double value = 0.0;                 // m/s, vehicles per metre and lane, metres
    double scale = 0.0;                 // densities: the jam density; queue lengths: the segment's length
    int lane = 0;                       // queue lengths: the lane's position on its segment
  };
  using Values = std::vector<SegmentValue>;

  // ---- what was taken ----
  std::vector<Vehicle> vehicles;
  std::vector<SegmentVehicles> segments;  // only segments with vehicles, in the simulator's order
  std::vector<SegmentValue> speeds;       // every segment
  // The last closed period's observations, shared with the pictures taken in the same period at
  // the same network revision.
  std::shared_ptr<const Values> densities;
  std::shared_ptr<const Values> queueLengths;
  int densityPeriod = 0;  // index + 1 of the period taken, 0 none
  int queuePeriod = 0;
  std::vector<CIncident> incidents;  // in force
  double currentTime = 0.0;          // seconds of day
  int clockStart = 0;                // seconds of day of the simulator's clock
  int advanceInterval = 0;
  int vehicleCount = 0;              // vehicles on all segments (CSupplySimulator::CountVehicles)
  // The network's revision when taken, and that of every element pointer the picture holds: the
  // segments above are the network's as long as it has not changed since (else they are looked up
  // by id).
  std::uint64_t networkRevision = 0;
  bool useAmsModel = true;
  // Filled by the caller: the interval the view shows as current, the paths the view highlights,
  // and whether this is the state the run ended in.
  CTimeInterval displayInterval;
  std::vector<std::vector<int>> displayPaths;
  int displayOrigin = -1;  // the OD pair whose paths were collected, -1 when none were asked for
  int displayDestination = -1;
  bool ended = false;
  // The run's last picture at the end of its period: what became of its trips, the vehicles still
  // on the road among them (the window starts again, and they leave the picture).
  std::optional<CTripTally> endTrips;
  int endTime = 0;  // seconds of the day the period ended

  // ---- drawing ----
  // The vehicles of the visible segments as boxes (a vehicle smaller than a pixel as one pixel),
  // moving ones green (in their speed's colour with the anisotropic model), queued ones pink;
  // every segment grey beneath them.
  void DrawVehicles(platform::IDrawContext& dc, const CTrafficNetwork& network, const CPoint& origin, double scale,
                    const CRect& visible, CNetworkDrawState& state) const;
  // The segments in the colours of their speeds.
  void ColourSegmentsBySpeed(const CTrafficNetwork& network, CNetworkDrawState& state) const;
  // The segments in the colours of the densities (their right edges), and the segments of the lanes
  // whose queues were measured grey: given to the view's drawing state before the segments are
  // drawn, so that they colour this picture and not the next.
  void ColourSegmentsByDensity(const CTrafficNetwork& network, CNetworkDrawState& state) const;
  void ColourQueuedSegments(const CTrafficNetwork& network, CNetworkDrawState& state) const;
  // A band along each segment as wide as its share of the jam density, in the density's colour.
  void DrawDensities(platform::IDrawContext& dc, const CTrafficNetwork& network, const CPoint& origin, double scale,
                     CNetworkDrawState& state) const;
  // Each queue over its share of its lane, grey; the segments of the lanes measured turn grey.
  void DrawQueueLengths(platform::IDrawContext& dc, const CTrafficNetwork& network, const CPoint& origin,
                        double scale, CNetworkDrawState& state) const;
  // Each incident as a red triangle with "!" where it acts.
  void DrawIncidents(platform::IDrawContext& dc, const CTrafficNetwork& network, const CPoint& origin,
                     double scale) const;
  // The movements the signals give right of way at the picture's time, in green.
  void DrawGreenMovements(platform::IDrawContext& dc, const CTrafficNetwork& network, const CPoint& origin,
                          double scale, const CRect& visible) const;

  // The network's segment a value or a segment's vehicles were taken for; null when it is gone.
  const CSegment* SegmentOf(const CTrafficNetwork& network, int id, const CSegment* taken) const;
  // One vehicle's box on its segment.
  void DrawVehicle(platform::IDrawContext& dc, const CPoint& origin, double scale, const Vehicle& vehicle,
                   const CSegment& segment, double segmentLength) const;
};

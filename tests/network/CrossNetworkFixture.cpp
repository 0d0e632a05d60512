/*
 * Builds two unconnected road layouts in one network: a signalised cross and a ramp merge. The
 * constructor works in dependency order: nodes, then links between them, then segments, and only
 * then the prohibited turn, sensor, device, controllers and zones that point at those elements.
 * Elements are filled in as local values and handed to the network, and the pointers it returns
 * are kept in the fixture's fields.
 */
#include "CrossNetworkFixture.h"

#include <cmath>

using test_net::NewLink;
using test_net::NewNode;
using test_net::NewSegment;

namespace {

// Segments stop short of the nodes so that the node areas stay clear.
constexpr double kSetBack = 20.0;

// Scales the unit vector from one point to the other, so (0, 400) towards (0, 0) by 20 gives (0,
// 380). The points must differ, as a zero length would divide by zero and give NaN.
CDoublePoint Towards(CDoublePoint from, CDoublePoint to, double distance) {
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double len = std::hypot(dx, dy);
  return {from.x + dx / len * distance, from.y + dy / len * distance};
}

// The left edge of a link's only segment runs along the line between the nodes, set back from
// both; the two directions of a road share that line and lie on either side of it.
CSegment* StraightLinkSegment(CTrafficNetwork& net, CLink* link, int lanes, int groups, int type) {
  // Needs both end nodes set on the link; the inbound link from the north runs from (0, 380) to
  // (0, 20).
  const CDoublePoint a = link->upstreamNode->GetPosition();
  const CDoublePoint b = link->downstreamNode->GetPosition();
  return NewSegment(net, link, Towards(a, b, kSetBack), Towards(b, a, kSetBack), lanes, groups, type);
}

CLinkMovement Movement(CLink* from, CLink* to) { return {CLinkRef(from), CLinkRef(to)}; }

}  // namespace

CrossNetwork::CrossNetwork() : holder(std::make_unique<CTrafficNetwork>()), net(*holder) {
  // ---- the cross ----
  centre = NewNode(net, 0, 0);
  // Listed in the order of the Arm enum, which indexes outer, inbound and outbound.
  const CDoublePoint arms[4] = {{0, 400}, {400, 0}, {0, -400}, {-400, 0}};
  for (int i = 0; i < 4; ++i) outer[i] = NewNode(net, arms[i].x, arms[i].y);
  for (int i = 0; i < 4; ++i) {
    inbound[i] = NewLink(net, outer[i], centre);
    outbound[i] = NewLink(net, centre, outer[i]);
  }
  for (int i = 0; i < 4; ++i) {
    StraightLinkSegment(net, inbound[i], 3, 2, 5);
    StraightLinkSegment(net, outbound[i], 3, 2, 5);
  }

  CTurnProhibitors noLeft;
  noLeft.fromLink = inbound[kSouth];
  noLeft.toLink = outbound[kWest];
  net.AddTurnProhibitor(noLeft);

  CSensor sensor;
  sensor.id = net.FirstFreeSensorId();
  net.MarkSensorId(sensor.id);
  sensor.segment = inbound[kWest]->GetLastSegment();
  sensor.position = 0.5;
  westSensor = net.AddSensor(sensor);
  // The segment must list the stored sensor, not the local one, which dies with the constructor.
  westSensor->segment->sensors.push_back(westSensor);

  // ---- the ramp merge ----
  f1 = NewNode(net, 1000, 0);
  merge = NewNode(net, 1400, 0);
  f2 = NewNode(net, 2000, 0);
  rampStart = NewNode(net, 1100, -300);
  mainUp = NewLink(net, f1, merge);
  mainDown = NewLink(net, merge, f2);
  ramp = NewLink(net, rampStart, merge);
  StraightLinkSegment(net, mainUp, 3, 1, 0);
  // Built by hand to get two segments, meeting at x = 1700 and keeping the same set-back of 20
  // from each node.
  NewSegment(net, mainDown, {1420, 0}, {1700, 0}, 3, 1, 0);
  NewSegment(net, mainDown, {1700, 0}, {1980, 0}, 3, 1, 0);
  StraightLinkSegment(net, ramp, 1, 1, 1);

  CSegment* rampSegment = ramp->GetLastSegment();
  CControlDevice device;
  device.id = net.FirstFreeControlDeviceId();
  net.MarkControlDeviceId(device.id);
  device.type = CControlDevice::kMultiPeriodSignal;
  device.segment = rampSegment;
  rampSignal = net.AddControlDevice(device);
  rampSegment->devices.push_back(rampSignal);

  CSignalController metering;
  // Derived from the device's id instead of taken as the first free one, so the device must get
  // its id first.
  metering.id = rampSignal->id + CControlDevice::kSignalControllerIdOffset;
  net.MarkSignalControllerId(metering.id);
  metering.typeCode = CSignalController::kSegmentController;
  metering.segment = rampSegment;
  CSignalPhase release;
  release.phaseID = 1;
  release.greenTime = 10;
  release.amberTime = 2;
  release.segmentMovements.push_back({CSegmentRef(rampSegment), CSegmentRef(mainDown->GetFirstSegment())});
  metering.SetPlan(0, {{1, release}});
  rampController = net.AddSignalController(metering);

  // ---- the cross's signal ----
  CSignalController signal;
  signal.id = net.FirstFreeSignalControllerId();
  net.MarkSignalControllerId(signal.id);
  signal.typeCode = CSignalController::kNodeController;
  signal.node = centre;
  CSignalPhase northSouth;
  northSouth.phaseID = 1;
  northSouth.greenTime = 30;
  northSouth.amberTime = 3;
  northSouth.linkMovements = {Movement(inbound[kNorth], outbound[kSouth]), Movement(inbound[kSouth], outbound[kNorth])};
  CSignalPhase eastWest;
  eastWest.phaseID = 2;
  eastWest.greenTime = 20;
  eastWest.amberTime = 3;
  eastWest.linkMovements = {Movement(inbound[kEast], outbound[kWest]), Movement(inbound[kWest], outbound[kEast])};
  // Each phase is keyed by its own phaseID; one round lasts 30 + 3 + 20 + 3 = 56.
  signal.SetPlan(0, {{1, northSouth}, {2, eastWest}});
  crossController = net.AddSignalController(signal);
  // The controller points at the node and the node holds the controller's id, so both sides are
  // set.
  centre->signalControllerId = crossController->id;
  centre->controlType = CNode::kFixedTimeSignal;

  // ---- zones ----
  auto zoneAround = [this](CNode* node) {
    CZone zone;
    zone.id = net.FirstFreeZoneId();
    net.MarkZoneId(zone.id);
    const int x = static_cast<int>(node->x);
    const int y = static_cast<int>(node->y);
    // A square of side 100, counterclockwise from the top left; around F1 it spans x 950 to 1050,
    // which leaves R at x = 1100 outside.
    zone.boundary = {{x - 50, y + 50}, {x - 50, y - 50}, {x + 50, y - 50}, {x + 50, y + 50}};
    CZone* stored = net.AddZone(zone);
    net.AssignNodesToZone(stored);
    return stored;
  };
  westZone = zoneAround(outer[kWest]);
  freewayZone = zoneAround(f1);

  // Runs last, when all links have their segments and lanes.
  net.RebuildTopology(false);
  for (CLink& link : test_net::Writable(net.Links())) net.RegenerateLaneConnections(&link);
}

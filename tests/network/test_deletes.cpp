// Cascading deletes: what goes with each element, which references are dropped, which ids are
// freed, and the faults a delete must not have (wrong element on duplicate ids, references left
// to freed elements, endless loops).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "CrossNetworkFixture.h"

namespace {

using Arm = CrossNetwork::Arm;

// Every reference held by any element of the network names an element that is in the network.
// Run after each delete scenario: a failure names the dangling reference.
void ExpectNoDanglingReferences(CTrafficNetwork& net) {
  // Addresses are kept as plain void pointers so that one set serves all element types. Loaders,
  // turn prohibitors and signal controllers are left out because none of the references tested
  // below points at one; a node, for instance, names its controller by id. The set is built anew
  // on each call, so it matches the network as it stands after the latest delete.
  std::set<const void*> alive;
  for (const auto& e : net.Nodes()) alive.insert(&e);
  for (const auto& e : net.Links()) alive.insert(&e);
  for (const auto& e : net.Segments()) alive.insert(&e);
  for (const auto& e : net.Lanes()) alive.insert(&e);
  for (const auto& e : net.LaneGroups()) alive.insert(&e);
  for (const auto& e : net.Sensors()) alive.insert(&e);
  for (const auto& e : net.ControlDevices()) alive.insert(&e);
  for (const auto& e : net.Zones()) alive.insert(&e);
  // An unset reference passes, since many are optional. A set one has only its address looked up,
  // so a reference to a freed element shows up as a failed expectation and the element itself is
  // not read.
  auto ok = [&alive](const auto& ref) { return !ref || alive.count(ref.Get()) == 1; };
  // An empty list passes, so an element that has lost all its neighbours still counts as
  // consistent.
  auto allOk = [&ok](const auto& refs) { return std::all_of(refs.begin(), refs.end(), ok); };

  for (const CNode& n : net.Nodes()) {
    EXPECT_TRUE(ok(n.zone)) << "node " << n.id << " zone";
    EXPECT_TRUE(allOk(n.inLinks) && allOk(n.outLinks)) << "node " << n.id << " links";
  }
  for (const CLink& l : net.Links()) {
    EXPECT_TRUE(ok(l.upstreamNode) && ok(l.downstreamNode)) << "link " << l.id << " nodes";
    EXPECT_TRUE(ok(l.reverseLink)) << "link " << l.id << " reverse";
    EXPECT_TRUE(allOk(l.segments)) << "link " << l.id << " segments";
  }
  for (const CSegment& s : net.Segments()) {
    EXPECT_TRUE(ok(s.link)) << "segment " << s.id;
    EXPECT_TRUE(allOk(s.lanes) && allOk(s.laneGroups) && allOk(s.sensors) && allOk(s.devices)) << "segment " << s.id;
  }
  for (const CLane& a : net.Lanes()) {
    EXPECT_TRUE(ok(a.segment) && ok(a.laneGroup)) << "lane " << a.id;
    EXPECT_TRUE(allOk(a.downstreamLanes)) << "lane " << a.id << " connections";
    EXPECT_TRUE(allOk(a.reachableLinks)) << "lane " << a.id << " reachable links";
  }
  for (const CLaneGroup& g : net.LaneGroups()) EXPECT_TRUE(ok(g.segment) && allOk(g.lanes)) << "group " << g.id;
  for (const CSensor& e : net.Sensors()) EXPECT_TRUE(ok(e.segment) && ok(e.lane)) << "sensor " << e.id;
  for (const CControlDevice& d : net.ControlDevices()) EXPECT_TRUE(ok(d.segment) && ok(d.lane)) << "device " << d.id;
  for (const CLoader& r : net.Loaders()) EXPECT_TRUE(ok(r.node)) << "loader " << r.id;
  for (const CZone& z : net.Zones()) EXPECT_TRUE(allOk(z.nodes)) << "zone " << z.id;
  for (const CTurnProhibitors& t : net.TurnProhibitors()) EXPECT_TRUE(ok(t.fromLink) && ok(t.toLink));
  // The node or the segment of a controller may be unset, and the null rule of ok covers that.
  // Movements are pairs of references nested two maps deep, by plan start and then by phase
  // number, so a deleted link or segment could linger here without showing in any other list.
  for (const CSignalController& c : net.SignalControllers()) {
    EXPECT_TRUE(ok(c.node) && ok(c.segment)) << "controller " << c.id;
    for (const auto& [start, phases] : c.plans)
      for (const auto& [number, phase] : phases) {
        for (const auto& m : phase.linkMovements) EXPECT_TRUE(ok(m.first) && ok(m.second)) << "controller " << c.id;
        for (const auto& m : phase.segmentMovements) EXPECT_TRUE(ok(m.first) && ok(m.second)) << "controller " << c.id;
      }
  }
  // Counts and indexes agree with the lists.
  EXPECT_EQ(net.GetNodeCount(), static_cast<int>(net.Nodes().size()));
  EXPECT_EQ(net.GetLinkCount(), static_cast<int>(net.Links().size()));
  EXPECT_EQ(net.GetSegmentCount(), static_cast<int>(net.Segments().size()));
  EXPECT_EQ(net.GetLaneCount(), static_cast<int>(net.Lanes().size()));
  EXPECT_EQ(net.GetLaneGroupCount(), static_cast<int>(net.LaneGroups().size()));
  EXPECT_EQ(net.GetSensorCount(), static_cast<int>(net.Sensors().size()));
  EXPECT_EQ(net.GetControlDeviceCount(), static_cast<int>(net.ControlDevices().size()));
  EXPECT_EQ(net.GetSignalControllerCount(), static_cast<int>(net.SignalControllers().size()));
  EXPECT_EQ(net.GetLoaderCount(), static_cast<int>(net.Loaders().size()));
  EXPECT_EQ(net.GetZoneCount(), static_cast<int>(net.Zones().size()));
  EXPECT_EQ(net.GetTurnProhibitorCount(), static_cast<int>(net.TurnProhibitors().size()));
  for (const CLane& lane : net.Lanes()) {
    // Null is accepted because ids may be shared: deleting the indexed one of two lanes with the
    // same id clears the index entry while the other stays stored. What must not happen is that
    // the lookup returns a lane with a different id.
    const CLane* found = net.FindLane(lane.id);
    EXPECT_TRUE(found == nullptr || found->id == lane.id) << lane.id;
  }
  for (const CSegment& segment : net.Segments()) {
    const CSegment* found = net.FindSegment(segment.id);
    EXPECT_TRUE(found == nullptr || found->id == segment.id) << segment.id;
  }
}

// Ids noted before a delete. The elements are freed by it, so afterwards only their numbers can be
// used to ask the network about them.
struct Ids {
  std::vector<int> segments, lanes, groups, sensors;
};

// Walks the link's segments and collects the ids of what they list. Call it while the link is
// still stored, as it reads through the references.
Ids IdsOfLink(const CLink& link) {
  Ids ids;
  for (const CSegmentRef& s : link.segments) {
    ids.segments.push_back(s->id);
    for (const CLaneRef& a : s->lanes) ids.lanes.push_back(a->id);
    for (const CLaneGroupRef& g : s->laneGroups) ids.groups.push_back(g->id);
    for (const CSensorRef& e : s->sensors) ids.sensors.push_back(e->id);
  }
  return ids;
}

// Checks two things for each noted id: that the lookup finds nothing, and whether the id pool
// still holds the number. The two can differ, as the groups and sensors below show. An empty list
// checks nothing, so a test that relies on one kind should first assert that some were collected.
void ExpectGoneAndFree(CTrafficNetwork& net, const Ids& ids) {
  for (int id : ids.segments) {
    EXPECT_EQ(net.FindSegment(id), nullptr);
    EXPECT_FALSE(net.GetIdPools().IsUsed(CNetworkIdPools::kSegments, id));
  }
  for (int id : ids.lanes) {
    EXPECT_EQ(net.FindLane(id), nullptr);
    EXPECT_FALSE(net.GetIdPools().IsUsed(CNetworkIdPools::kLanes, id));
  }
  // A lane group's and a sensor's id stay taken until a save numbers them afresh: observations
  // pair with them by id, and one drawn later must not take over a deleted one's.
  for (int id : ids.groups) {
    EXPECT_EQ(net.FindLaneGroup(id), nullptr);
    EXPECT_TRUE(net.GetIdPools().IsUsed(CNetworkIdPools::kLaneGroups, id));
  }
  for (int id : ids.sensors) {
    EXPECT_EQ(net.FindSensor(id), nullptr);
    EXPECT_TRUE(net.GetIdPools().IsUsed(CNetworkIdPools::kSensors, id));
  }
}

}  // namespace

// Guards the baseline the other tests count from: if the fixture itself held a dangling reference,
// every later failure would mislead. With 12 segments on 11 links, at least one link has more than
// one segment. The 11 is used again in LinksWithoutSegments.
TEST(NetworkDelete, FixtureIsConsistent) {
  CrossNetwork f;
  ExpectNoDanglingReferences(f.net);
  EXPECT_EQ(f.net.GetNodeCount(), 9);
  EXPECT_EQ(f.net.GetLinkCount(), 11);
  EXPECT_EQ(f.net.GetSegmentCount(), 12);
}

TEST(NetworkDelete, NodeTakesItsLinksLoaderAndZoneMembership) {
  CrossNetwork f;
  CNode* west = f.outer[Arm::kWest];
  // All ids are copied out before the delete, because the node and both its links are freed by it.
  const int westId = west->id;
  const int inId = f.inbound[Arm::kWest]->id;
  const int outId = f.outbound[Arm::kWest]->id;
  Ids gone = IdsOfLink(*f.inbound[Arm::kWest]);
  Ids out = IdsOfLink(*f.outbound[Arm::kWest]);
  // The outbound link's segments, lanes and groups join the list, but not its sensors: the fixture
  // has a single sensor, and the assertion below shows that it lies on the inbound link.
  gone.segments.insert(gone.segments.end(), out.segments.begin(), out.segments.end());
  gone.lanes.insert(gone.lanes.end(), out.lanes.begin(), out.lanes.end());
  gone.groups.insert(gone.groups.end(), out.groups.begin(), out.groups.end());
  ASSERT_EQ(gone.sensors.size(), 1u);
  // A loader is looked up by the id of its node, so the same number serves before and after the
  // delete.
  ASSERT_NE(f.net.FindLoader(westId), nullptr);

  f.net.DeleteNode(west);

  EXPECT_EQ(f.net.FindNode(westId), nullptr);
  EXPECT_EQ(f.net.FindLink(inId), nullptr);
  EXPECT_EQ(f.net.FindLink(outId), nullptr);
  ExpectGoneAndFree(f.net, gone);
  EXPECT_EQ(f.net.FindLoader(westId), nullptr);
  // The zone itself outlives its last node and is left with an empty list.
  EXPECT_TRUE(f.westZone->nodes.empty());
  EXPECT_FALSE(f.net.GetIdPools().IsUsed(CNetworkIdPools::kNodes, westId));
  EXPECT_FALSE(f.net.GetIdPools().IsUsed(CNetworkIdPools::kLinks, inId));
  // The prohibited turn S -> W named a deleted link.
  EXPECT_EQ(f.net.GetTurnProhibitorCount(), 0);
  // Deleting a link drops the signal controllers of both its ends.
  EXPECT_EQ(f.centre->signalControllerId, -1);
  // Of the fixture's two controllers, the one at the centre goes and the ramp's stays.
  EXPECT_EQ(f.net.GetSignalControllerCount(), 1);
  // The centre starts with four links each way, one pair per arm, and loses the west pair.
  EXPECT_EQ(f.centre->inLinks.size(), 3u);
  EXPECT_EQ(f.centre->outLinks.size(), 3u);
  ExpectNoDanglingReferences(f.net);

  // Freed ids are handed out again, lowest first.
  EXPECT_EQ(f.net.FirstFreeNodeId(), westId);
  // Both link ids came free, so the lower of the two is expected first. This also relies on the
  // fixture leaving no gap below them.
  EXPECT_EQ(f.net.FirstFreeLinkId(), std::min(inId, outId));
}

TEST(NetworkDelete, NodeInOverlappingZonesLeavesEveryZoneList) {
  CrossNetwork f;
  CNode* west = f.outer[Arm::kWest];
  // A second zone drawn over the west node lists it too, while the node names only one zone.
  f.freewayZone->nodes.push_back(west);
  f.net.DeleteNode(west);
  // Following the node's own zone reference would clean one list and miss the other, so every zone
  // is searched. The deleted node's pointer serves here only as an address to compare with.
  for (const CZone& z : f.net.Zones())
    for (const CNodeRef& n : z.nodes) EXPECT_NE(n.Get(), west) << "zone " << z.id;
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, LinkDropsEndNodeControllersEvenWhenOtherLinksRemain) {
  CrossNetwork f;
  const int controllerId = f.crossController->id;
  f.net.DeleteLink(f.outbound[Arm::kNorth]);
  EXPECT_EQ(f.net.FindSignalController(controllerId), nullptr);
  EXPECT_EQ(f.centre->signalControllerId, -1);
  EXPECT_FALSE(f.net.GetIdPools().IsUsed(CNetworkIdPools::kSignalControllers, controllerId));
  EXPECT_EQ(f.centre->outLinks.size(), 3u);
  // The deleted link was the only one leading into the north node. The node stays in the network
  // without any inbound link.
  EXPECT_EQ(f.outer[Arm::kNorth]->inLinks.size(), 0u);
  // The reverse of the deleted link no longer names it.
  EXPECT_FALSE(f.inbound[Arm::kNorth]->reverseLink);
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, TurnProhibitionsIntoAndOutOfTheLinkGo) {
  CrossNetwork f;
  CTurnProhibitors second;
  second.fromLink = f.inbound[Arm::kEast];
  second.toLink = f.outbound[Arm::kSouth];
  f.net.AddTurnProhibitor(second);
  ASSERT_EQ(f.net.GetTurnProhibitorCount(), 2);
  // The second prohibition, east to south, shares no link with the deleted one and has to survive.
  // That shows the removal matches on the link and does not simply clear the list.
  f.net.DeleteLink(f.outbound[Arm::kWest]);  // the "to" link of the first one
  EXPECT_EQ(f.net.GetTurnProhibitorCount(), 1);
  EXPECT_TRUE(f.net.IsTurnProhibited(f.inbound[Arm::kEast]->id, f.outbound[Arm::kSouth]->id));
  // The id is read before the link is freed, so that the query by a deleted link's id can be tried
  // below. It must yield an empty list.
  const int fromId = f.inbound[Arm::kEast]->id;
  f.net.DeleteLink(f.inbound[Arm::kEast]);  // the "from" link of the second one
  EXPECT_EQ(f.net.GetTurnProhibitorCount(), 0);
  std::vector<CTurnProhibitorPosition> left;
  f.net.GetTurnProhibitorsOfLink(fromId, left);
  EXPECT_TRUE(left.empty());
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, FirstSegmentOfALinkDropsTheConnectionsIntoIt) {
  CrossNetwork f;
  CLink* east = f.outbound[Arm::kEast];
  // Every approach but the east one reaches the east exit before the delete.
  auto reachingEast = [&f, east] {
    // Adds up both ways a lane can point at the east link: entries in its reachable links, and
    // connections to lanes whose segment belongs to that link. A zero therefore proves that both
    // were dropped.
    int n = 0;
    for (Arm arm : {Arm::kNorth, Arm::kSouth, Arm::kWest})
      for (const CLaneRef& a : f.inbound[arm]->GetLastSegment()->lanes)
        n += std::count(a->reachableLinks.begin(), a->reachableLinks.end(), CLinkRef(east)) +
             static_cast<int>(std::count_if(a->downstreamLanes.begin(), a->downstreamLanes.end(),
                                            [east](const CLaneRef& d) { return d->segment->link.Get() == east; }));
    return n;
  };
  // Without this, a fixture with no connection into the east link would let the test pass having
  // shown nothing.
  ASSERT_GT(reachingEast(), 0);
  f.net.DeleteSegment(east->GetFirstSegment());
  EXPECT_EQ(reachingEast(), 0);
  // The link outlives its segment, so its reference in the reachable links would not have been
  // dangling. It has to go because no lane is left through which the link could be entered.
  EXPECT_TRUE(east->segments.empty());
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, LaneKeepsTheLinkReachableWhileAnotherConnectionLeadsIntoIt) {
  CrossNetwork f;
  CLane* up = f.inbound[Arm::kEast]->GetLastSegment()->lanes[1].Get();
  CLink* west = f.outbound[Arm::kWest];
  CSegment* target = west->GetFirstSegment();
  ASSERT_EQ(up->downstreamLanes.size(), 1u);
  ASSERT_EQ(up->downstreamLanes[0].Get(), target->lanes[1].Get());
  // The connection is added by hand, giving the lane two ways into the west link: through target
  // lanes 1 and 2. The link is already listed as reachable once and must stay listed exactly once
  // until both are gone.
  up->downstreamLanes.push_back(target->lanes[2]);

  f.net.DeleteLane(target->lanes[1]);
  ASSERT_EQ(up->downstreamLanes.size(), 1u);
  EXPECT_EQ(std::count(up->reachableLinks.begin(), up->reachableLinks.end(), CLinkRef(west)), 1);

  // The target's lanes go from 0, 1, 2 to 0, 2 after the first delete, so index 1 now holds the
  // second connection. Removing it leaves one lane, and the approach lane loses both its last
  // connection and the reachable link.
  f.net.DeleteLane(target->lanes[1]);  // the former lane 2, now at index 1
  EXPECT_TRUE(up->downstreamLanes.empty());
  EXPECT_EQ(std::count(up->reachableLinks.begin(), up->reachableLinks.end(), CLinkRef(west)), 0);
  // The segment's lane count is the number it was asked to have; the rebuild recounts.
  EXPECT_EQ(target->laneCount, 3);
  EXPECT_EQ(target->lanes.size(), 1u);
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, LaneLeavesTheLinkReachableOnlyFromLanesStillLeadingIntoIt) {
  CrossNetwork f;
  CLink* west = f.outbound[Arm::kWest];
  CSegment* target = west->GetFirstSegment();
  // Decides by the connections themselves and not by the reachable list, which is what this test
  // puts in doubt.
  auto leadsIntoWest = [west](const CLane* a) {
    return std::any_of(a->downstreamLanes.begin(), a->downstreamLanes.end(),
                       [west](const CLaneRef& d) { return d->segment->link.Get() == west; });
  };
  // The north approach turns right into the west exit from its lane 0, not through lane 1.
  CLane* turning = f.inbound[Arm::kNorth]->GetLastSegment()->lanes[0].Get();
  ASSERT_TRUE(leadsIntoWest(turning));
  ASSERT_EQ(std::count(turning->downstreamLanes.begin(), turning->downstreamLanes.end(), target->lanes[1]), 0);
  // The south approach may not turn left into the west exit, yet one of its lanes lists it.
  CLane* stray = f.inbound[Arm::kSouth]->GetLastSegment()->lanes[2].Get();
  ASSERT_FALSE(leadsIntoWest(stray));
  stray->reachableLinks.push_back(west);

  // Neither approach lane connects to the deleted lane, yet the outcome differs: the turning lane
  // keeps the west link because another connection leads there, while the stray entry goes because
  // none does. Reachability is thus judged from the remaining connections, also for lanes that did
  // not lead into the deleted one.
  f.net.DeleteLane(target->lanes[1]);
  EXPECT_EQ(std::count(turning->reachableLinks.begin(), turning->reachableLinks.end(), CLinkRef(west)), 1);
  EXPECT_EQ(std::count(stray->reachableLinks.begin(), stray->reachableLinks.end(), CLinkRef(west)), 0);
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, LaneOfASensorLeavesTheSensorOnTheWholeSegment) {
  CrossNetwork f;
  CSegment* s = f.westSensor->segment.Get();
  f.westSensor->lane = s->lanes[2];
  // The sensor must survive the loss of its lane with an unset lane reference. A stale one would
  // be caught by the check that follows.
  f.net.DeleteLane(s->lanes[2]);
  EXPECT_FALSE(f.westSensor->lane);
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, LaneGroupLeavesItsLanesWithoutGroup) {
  CrossNetwork f;
  CSegment* s = f.inbound[Arm::kNorth]->GetLastSegment();
  CLaneGroup* g = s->laneGroups[0].Get();
  // The member list is copied because the group is freed by the delete. The lanes it names live on
  // and are inspected afterwards.
  const std::vector<CLaneRef> members = g->lanes;
  ASSERT_EQ(members.size(), 2u);
  f.net.DeleteLaneGroup(g);
  // The group count follows the delete, unlike the segment's lane count, which stays as it was
  // when a lane is deleted.
  EXPECT_EQ(s->laneGroupCount, 1);
  EXPECT_EQ(s->laneGroups.size(), 1u);
  for (const CLaneRef& a : members) EXPECT_FALSE(a->laneGroup);
  EXPECT_EQ(s->lanes.size(), 3u);
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, ControlDeviceTakesTheControllerAtItsIdPlus80000WhateverItsType) {
  CrossNetwork f;
  const int controllerId = f.rampController->id;
  // The type is changed before the delete to show that the paired controller is removed without
  // regard to it. A filter on signal types would leave the controller behind.
  f.rampSignal->type = CControlDevice::kMessageSign;
  f.net.DeleteControlDevice(f.rampSignal);
  EXPECT_EQ(f.net.FindSignalController(controllerId), nullptr);
  EXPECT_EQ(f.net.GetControlDeviceCount(), 0);
  EXPECT_TRUE(f.ramp->GetLastSegment()->devices.empty());
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, SegmentSignalControllerTakesItsDeviceAlong) {
  CrossNetwork f;
  CSegment* rampSegment = f.ramp->GetLastSegment();
  const int deviceId = f.rampSignal->id;
  f.net.DeleteSignalController(f.rampController);
  // The device is not left in the network with no segment listing it.
  EXPECT_EQ(f.net.FindControlDevice(deviceId), nullptr);
  EXPECT_EQ(f.net.GetControlDeviceCount(), 0);
  // A device's id comes free at once, in contrast to those of sensors and lane groups.
  EXPECT_FALSE(f.net.GetIdPools().IsUsed(CNetworkIdPools::kControlDevices, deviceId));
  EXPECT_TRUE(rampSegment->devices.empty());
  EXPECT_EQ(f.net.GetSignalControllerCount(), 1);
  // Deleting the segment afterwards leaves nothing behind that points at it.
  f.net.DeleteLink(f.ramp);
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, NodeSignalControllerClearsItsNode) {
  CrossNetwork f;
  f.net.DeleteSignalController(f.crossController);
  EXPECT_EQ(f.centre->signalControllerId, -1);
  EXPECT_EQ(f.net.GetSignalControllerCount(), 1);
  EXPECT_EQ(f.net.FirstFreeSignalControllerId(), 0);
}

TEST(NetworkDelete, SegmentLeavesNoMovementNamingIt) {
  CrossNetwork f;
  ASSERT_EQ(f.rampController->plans.at(0).at(1).segmentMovements.size(), 1u);
  f.net.DeleteSegment(f.mainDown->GetFirstSegment());
  // Only the movement is removed. The plan at 0 and its phase 1 must remain, as at() throws when a
  // key is absent.
  EXPECT_TRUE(f.rampController->plans.at(0).at(1).segmentMovements.empty());
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, ZoneKeepsItsNodesAndDropsTheirLoaders) {
  CrossNetwork f;
  const int loaders = f.net.GetLoaderCount();
  const int zoneId = f.westZone->id;
  f.net.DeleteZone(f.westZone);
  EXPECT_EQ(f.net.FindZone(zoneId), nullptr);
  EXPECT_FALSE(f.outer[Arm::kWest]->zone);
  EXPECT_NE(f.net.FindNode(f.outer[Arm::kWest]->id), nullptr);
  // The fixture has two loaders, so one is left. The node survives but loses both its zone and its
  // loader.
  EXPECT_EQ(f.net.GetLoaderCount(), loaders - 1);
  EXPECT_EQ(f.net.FindLoader(f.outer[Arm::kWest]->id), nullptr);
  EXPECT_EQ(f.net.FirstFreeZoneId(), zoneId);
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, LoaderLeavesItsNodesZoneList) {
  CrossNetwork f;
  f.net.DeleteLoader(f.net.FindLoader(f.f1->id));
  // The zone list and the node's zone reference part ways here: the list drops the node, while the
  // node goes on naming the zone. Code that needs the members of a zone cannot assume that the two
  // agree.
  EXPECT_TRUE(f.freewayZone->nodes.empty());
  EXPECT_EQ(f.f1->zone.Get(), f.freewayZone);  // the node keeps its zone
  EXPECT_EQ(f.net.GetLoaderCount(), 1);
}

TEST(NetworkDelete, ElementsThatAreNotStoredAreNotErased) {
  CrossNetwork f;
  CSegment copy = *f.inbound[Arm::kNorth]->GetLastSegment();
  copy.id = 999;
  // The copy's lists still name the stored segment's lanes, groups, sensors and devices. They are
  // emptied so that deleting the copy cannot reach the real ones through them.
  copy.lanes.clear();
  copy.laneGroups.clear();
  copy.sensors.clear();
  copy.devices.clear();
  const int segments = f.net.GetSegmentCount();
  f.net.DeleteSegment(&copy);
  EXPECT_EQ(f.net.GetSegmentCount(), segments);
  // A copy under a stored id is not the stored element either.
  CSensor sensorCopy = *f.westSensor;
  // With no segment set, the copy cannot be traced to a segment's list. What remains in common is
  // the id, and that must not be enough to erase the stored sensor: elements are told apart by
  // address.
  sensorCopy.segment.Clear();
  f.net.DeleteSensor(&sensorCopy);
  EXPECT_EQ(f.net.FindSensor(f.westSensor->id), f.westSensor);
  EXPECT_EQ(f.net.GetSensorCount(), 1);
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, DuplicateIdsDeleteTheGivenElement) {
  auto net = std::make_unique<CTrafficNetwork>();
  CNode node;
  node.id = 4;
  node.x = 1;
  // Adding does not refuse a taken id. Both nodes are stored under 4, and the index points at the
  // one added last.
  CNode* older = net->AddNode(node);
  node.x = 2;
  CNode* newer = net->AddNode(node);

  // The older one is hidden from the index but still the one deleted.
  net->DeleteNode(older);
  ASSERT_EQ(net->Nodes().size(), 1u);
  EXPECT_EQ(&net->Nodes().front(), newer);
  EXPECT_EQ(net->FindNode(4), newer);

  node.x = 3;
  CNode* third = net->AddNode(node);
  // Deleting the indexed one clears the index entry; the hidden one stays and can be deleted.
  net->DeleteNode(third);
  // The index does not fall back to another holder of the id. After the third node goes, the
  // lookup finds nothing although one node with id 4 is still stored.
  EXPECT_EQ(net->FindNode(4), nullptr);
  ASSERT_EQ(net->Nodes().size(), 1u);
  EXPECT_EQ(&net->Nodes().front(), newer);
  net->DeleteNode(newer);
  EXPECT_TRUE(net->Nodes().empty());
  EXPECT_EQ(net->GetNodeCount(), 0);
  EXPECT_EQ(net->FindNode(4), nullptr);
}

TEST(NetworkDelete, DuplicateLaneIdsInOneSegment) {
  CrossNetwork f;
  CSegment* s = f.inbound[Arm::kNorth]->GetLastSegment();
  CLane twin;
  twin.id = s->lanes[0]->id;
  twin.segment = s;
  CLane* stored = f.net.AddLane(twin);
  // Adding a lane stores it but does not list it in its segment, so the test does that itself. The
  // segment now has four lanes, the first and the last sharing an id.
  s->lanes.push_back(stored);
  CLane* original = s->lanes[0].Get();
  // A search by id would meet the original first, at index 0, and remove the wrong lane. Matching
  // by address leaves the original in place.
  f.net.DeleteLane(stored);
  ASSERT_EQ(s->lanes.size(), 3u);
  EXPECT_EQ(s->lanes[0].Get(), original);
  // The index pointed at the deleted twin and is cleared; the original is still stored.
  EXPECT_EQ(f.net.FindLane(original->id), nullptr);
  // The lookup by id can no longer prove that the original exists, so the lane list is searched
  // for its address.
  EXPECT_EQ(std::count_if(f.net.Lanes().begin(), f.net.Lanes().end(), [original](const CLane& a) { return &a == original; }), 1);
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, SensorListedBySegmentItDoesNotNameEndsTheLoop) {
  CrossNetwork f;
  CSegment* other = f.inbound[Arm::kNorth]->GetLastSegment();
  CSegment* home = f.westSensor->segment.Get();
  // The west segment lists the sensor, but the sensor names another segment.
  f.westSensor->segment = other;
  other->sensors.push_back(f.westSensor);
  const int sensorId = f.westSensor->id;
  // If the sensor were removed only from the list of the segment it names, a loop that runs until
  // this segment's list is empty would not end. The sensor has to leave both lists.
  f.net.DeleteSegment(home);
  EXPECT_EQ(f.net.FindSensor(sensorId), nullptr);
  EXPECT_TRUE(other->sensors.empty());
  ExpectNoDanglingReferences(f.net);
}

TEST(NetworkDelete, LinksWithoutSegments) {
  CrossNetwork f;
  CLink* bare = test_net::NewLink(f.net, f.f2, f.f1);
  // This call and the ones up to the rebuild have to cope with a link that has no first or last
  // segment. The turn is switched off and on again so that both directions of the change meet the
  // empty link.
  f.net.RegenerateLaneConnections(bare);
  CTurnProhibitors turn;
  turn.fromLink = f.mainDown;
  turn.toLink = bare;
  f.net.SetTurnLaneConnections(turn, false);
  f.net.SetTurnLaneConnections(turn, true);
  f.net.RebuildTopology(false);
  EXPECT_EQ(bare->length, 0.0);
  f.net.DeleteLink(bare);
  ExpectNoDanglingReferences(f.net);
  // The bare link made it 12, and the delete brings the count back to the fixture's 11.
  EXPECT_EQ(f.net.GetLinkCount(), 11);
}

TEST(NetworkDelete, WholeNetworkNodeByNode) {
  CrossNetwork f;
  // Ends only if each delete really removes the front node. Checking after every step covers the
  // half-dismantled networks in between, where some links have lost a neighbour and others have
  // not.
  while (!f.net.Nodes().empty()) {
    f.net.DeleteNode(&test_net::Writable(f.net.Nodes().front()));
    ExpectNoDanglingReferences(f.net);
  }
  EXPECT_TRUE(f.net.Links().empty() && f.net.Segments().empty() && f.net.Lanes().empty() && f.net.LaneGroups().empty());
  EXPECT_TRUE(f.net.Sensors().empty() && f.net.ControlDevices().empty() && f.net.Loaders().empty());
  EXPECT_TRUE(f.net.TurnProhibitors().empty());
  // The ramp controller went with its device.
  EXPECT_EQ(f.net.GetSignalControllerCount(), 0);
  // Every node, lane and segment id has been returned, so each pool starts from 0 again. Lane
  // groups and sensors are not asked about, since their ids stay taken after a delete.
  EXPECT_EQ(f.net.FirstFreeNodeId(), 0);
  EXPECT_EQ(f.net.FirstFreeLaneId(), 0);
  EXPECT_EQ(f.net.FirstFreeSegmentId(), 0);
}

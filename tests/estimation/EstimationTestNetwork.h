#pragma once

// A small hand-drawn road network for the estimation tests: five nodes joined by seven links of
// one straight segment each, starting 10 m past the upstream node, at 10 m/s (100 m links take
// 10 s at free flow), zones around O, Q and D, hand-made path sets towards D and sensors on four
// links. From O to D there are four paths:
//
//   O --op--> P --pq--> Q --qd--> D        [op, pq, qd]
//             P --pr--> R --rd--> D        [op, pr, rd]
//                       R --rq--> Q        [op, pr, rq, qd]
//   O --orr-> R                            [orr, rd]

#include <cmath>
#include <set>
#include <vector>

#include "core/SimTime.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "platform/SingletonPtr.h"
#include "tests/support/NetworkBuilding.h"

namespace estimation_test {

inline const int kSeven = 7 * 3600;

// A time value of today at the seconds of the day.
inline std::time_t At(int secondsOfDay) { return CSimTime().value + secondsOfDay; }

class Ladder {
 public:
  Ladder() {
    O = Node(0, 0);
    P = Node(100, 0);
    Q = Node(200, 0);
    D = Node(200, 100);
    R = Node(100, 100);
    op = Link(O, P);
    pq = Link(P, Q);
    qd = Link(Q, D);
    pr = Link(P, R);
    rd = Link(R, D);
    orr = Link(O, R);
    rq = Link(R, Q);
    Finish();
    const double diagonal = std::hypot(100.0, 100.0);
    graph.SetNetwork(&net);
    graph.Build();
    times.SetTimeBase(CSimTime(7, 0, 0), 60);
    times.SetFreeFlowSpeed(10.0);
    times.SetLinkLengths({100, 100, 100, 100, 100, diagonal, diagonal});
    times.InitHistoricalTable(7, 10);
    times.InitSimulatedTable(7, 10);
    times.InitUpdatedTable(7, 10);
    times.SetWindowStart(kSeven);
    paths.SetInputs(&params, &times, &graph, &demand);
    paths.SetChoiceCoefficients(-0.01, 0.5, -5.0);
    HandSets();

    std::set<int> zoneNodes{O->id, Q->id, D->id};
    net.CreateZonesForDemand(zoneNodes);
    zoneO = O->GetZoneHandle()->id;
    zoneQ = Q->GetZoneHandle()->id;
    zoneD = D->GetZoneHandle()->id;
    // Pairs: 0 O->D, 1 Q->D, 2 O->Q (no sets towards Q: an empty column).
    demand.AddOdPair(zoneO, zoneD, 0);
    demand.AddOdPair(zoneQ, zoneD, 1);
    demand.AddOdPair(zoneO, zoneQ, 2);
    demand.SetOdPairCount(3);

    // Sensors 0..3 at the middle of op, qd, rd and pq.
    for (int link : {op, qd, rd, pq}) AddSensor(link, 0.5);
  }

  // Departures [7:00 + a, 7:00 + b] as time values.
  static CTimeInterval Window(int a, int b) { return CTimeInterval(At(kSeven + a), At(kSeven + b)); }

  void AddSensor(int linkId, double position) {
    CSensor s;
    s.id = net.FirstFreeSensorId();
    net.MarkSensorId(s.id);
    s.segment = net.FindLink(linkId)->segments.front();
    s.position = position;
    net.AddSensor(s);
  }

  SingletonPtr<UserDefinedSettings> settings;
  CTrafficNetwork net;
  CNode *O, *P, *Q, *D, *R;
  int op, pq, qd, pr, rd, orr, rq;
  int zoneO = -1, zoneQ = -1, zoneD = -1;
  CDtaParams params;
  COdDemand demand;
  CRoutingGraph graph;
  CLinkTimeTable times;
  CPathTable paths;

 private:
  CNode* Node(double x, double y) { return test_net::NewNode(net, x, y); }

  int Link(CNode* from, CNode* to) {
    CLink* link = test_net::NewLink(net, from, to, 0);
    const CDoublePoint a = from->GetPosition();
    const CDoublePoint b = to->GetPosition();
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const CDoublePoint start{a.x + (b.x - a.x) * 10.0 / length, a.y + (b.y - a.y) * 10.0 / length};
    CSegment* s = test_net::NewSegment(net, link, start, b, 2, 1);
    s->trafficAttr.freeFlowSpeed = 36.0;
    return link->id;
  }

  void Finish() {
    std::vector<CDoublePoint> positions;
    for (const CNode& n : net.Nodes()) positions.push_back(n.GetPosition());
    net.RebuildTopology(false);
    std::size_t i = 0;
    for (CNode& n : test_net::Writable(net.Nodes())) n.SetPosition(positions[i++]);
    test_net::UpdateLinks(net);
    for (CLink& l : test_net::Writable(net.Links())) net.RegenerateLaneConnections(&l);
  }

  void HandSets() {
    CLinkPathSets sets(7);
    sets[op] = {{pq, 1}, {pr, 1}, {pr, 2}};
    sets[pq] = {{qd, 0}};
    sets[qd] = {{-1, 0}};
    sets[pr] = {{rd, 0}, {rq, 1}};
    sets[rd] = {{-1, 0}};
    sets[orr] = {{rd, 0}};
    sets[rq] = {{qd, 0}};
    paths.SetDestinationSets(D->id, sets);
  }
};

// Two separate roads A -> B and C -> D of one 100 m link each (a segment of 90 m from 10 m past the
// upstream node), zones at all four nodes, pairs 0 A -> B and 1 C -> D with one path each, and a
// sensor in the middle of each link: the assignment matrix of a window is diagonal.
class Corridors {
 public:
  Corridors() {
    CNode* a = test_net::NewNode(net, 0, 0);
    CNode* b = test_net::NewNode(net, 100, 0);
    CNode* c = test_net::NewNode(net, 0, 200);
    CNode* d = test_net::NewNode(net, 100, 200);
    const int ab = AddRoad(a, b);
    const int cd = AddRoad(c, d);
    test_net::UpdateLinks(net);
    graph.SetNetwork(&net);
    graph.Build();
    times.SetTimeBase(CSimTime(7, 0, 0), 60);
    times.SetFreeFlowSpeed(10.0);
    times.SetLinkLengths({100, 100});
    times.InitHistoricalTable(2, 10);
    times.SetWindowStart(kSeven);
    paths.SetInputs(&params, &times, &graph, &demand);
    paths.SetChoiceCoefficients(-0.01, 0.5, -5.0);
    CLinkPathSets towardsB(2), towardsD(2);
    towardsB[static_cast<std::size_t>(ab)] = {{-1, 0}};
    towardsD[static_cast<std::size_t>(cd)] = {{-1, 0}};
    paths.SetDestinationSets(b->id, towardsB);
    paths.SetDestinationSets(d->id, towardsD);
    net.CreateZonesForDemand({a->id, b->id, c->id, d->id});
    demand.AddOdPair(a->GetZoneHandle()->id, b->GetZoneHandle()->id, 0);
    demand.AddOdPair(c->GetZoneHandle()->id, d->GetZoneHandle()->id, 1);
    demand.SetOdPairCount(2);
    for (int link : {ab, cd}) {
      CSensor s;
      s.id = net.FirstFreeSensorId();
      net.MarkSensorId(s.id);
      s.segment = net.FindLink(link)->segments.front();
      s.position = 0.5;
      net.AddSensor(s);
    }
  }

  SingletonPtr<UserDefinedSettings> settings;
  CTrafficNetwork net;
  CDtaParams params;
  COdDemand demand;
  CRoutingGraph graph;
  CLinkTimeTable times;
  CPathTable paths;

 private:
  int AddRoad(CNode* from, CNode* to) {
    CLink* link = test_net::NewLink(net, from, to, 0);
    const CDoublePoint a = from->GetPosition();
    const CDoublePoint b = to->GetPosition();
    CSegment* s = test_net::NewSegment(net, link, {a.x + 10.0, a.y}, b, 2, 1);
    s->trafficAttr.freeFlowSpeed = 36.0;
    return link->id;
  }
};

}  // namespace estimation_test

#pragma once

// A small road network wired to a supply simulator the way the document wires it: run parameters,
// routing graph, free-flow path sets towards every loader, packet store, MOE store. Links are built
// through the container's creation operations, one or more straight segments each.
//
// The segments read the user settings; the test bed holds them while it lives.

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "network/SignalController.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "platform/SingletonPtr.h"
#include "supply/MoeStore.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/TempFiles.h"

namespace supply_test {

// The window [start, end] of today, in seconds since midnight.
inline CTimeInterval Window(int start, int end) {
  CSimTime a;
  CSimTime b;
  a.value += start;
  b.value += end;
  CTimeInterval w;
  w.Set(a, b);
  return w;
}

class SimTestbed {
 public:
  SimTestbed() {
    params.RandomIterNum = 0;
    params.EliminateLinks = false;
    params.UpdateInterval = 20;
    params.AdvanceInterval = 10;
    params.InputDirectory = folder.Folder();
  }

  CNode* Node(double x, double y) { return test_net::NewNode(net, x, y); }

  // A link of `segments` equal straight segments from `from` to `to` (the first starts 10 m past
  // the upstream node so that turns have a direction), each with `lanes` lanes in `groups` groups.
  CLink* Link(CNode* from, CNode* to, double kmh = 36.0, int lanes = 2, int segments = 1, int groups = 1) {
    CLink* link = test_net::NewLink(net, from, to);
    const CDoublePoint a = from->GetPosition();
    const CDoublePoint b = to->GetPosition();
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const CDoublePoint start{a.x + (b.x - a.x) * 10.0 / length, a.y + (b.y - a.y) * 10.0 / length};
    for (int i = 0; i < segments; ++i) {
      const double f0 = static_cast<double>(i) / segments;
      const double f1 = static_cast<double>(i + 1) / segments;
      const CDoublePoint p{start.x + (b.x - start.x) * f0, start.y + (b.y - start.y) * f0};
      const CDoublePoint q{start.x + (b.x - start.x) * f1, start.y + (b.y - start.y) * f1};
      CSegment* s = test_net::NewSegment(net, link, p, q, lanes, groups);
      s->trafficAttr.freeFlowSpeed = kmh;
    }
    return link;
  }

  // Lengths, lanes in their groups and lane connections as the editor leaves them, a zone with its
  // loader around each of `zoneNodes`, dense ids, then everything wired.
  void Finish(const std::vector<CNode*>& zoneNodes) {
    std::vector<CDoublePoint> positions;
    for (const CNode& n : net.Nodes()) positions.push_back(n.GetPosition());
    net.RebuildTopology(false);
    std::size_t i = 0;
    for (CNode& n : test_net::Writable(net.Nodes())) n.SetPosition(positions[i++]);
    test_net::UpdateLinks(net);
    for (CLink& l : test_net::Writable(net.Links())) net.RegenerateLaneConnections(&l);
    std::set<int> ids;
    for (const CNode* n : zoneNodes) ids.insert(n->id);
    net.CreateZonesForDemand(ids);
    net.RenumberElementIds();
    Wire();
  }

  void Wire() {
    graph.SetNetwork(&net);
    graph.Build();
    table.SetInputs(&params, nullptr, &graph, nullptr);
    table.SetThreadCount(1);
    table.GenerateAll();
    table.BuildIndexes();
    moe.SetStartTime(0);
    moe.SetCollectionInterval(60.0);
    sim.SetRandomSeed(12345);
    sim.Init(&params, &net, &store, &graph, &table, &moe, nullptr, nullptr, nullptr);
  }

  // The first out-link of `origin` with a path to `destination`.
  int FirstLinkTowards(const CNode* origin, const CNode* destination) const {
    for (const CLinkRef& l : origin->outLinks)
      if (l && table.GetPathCount(l->id, destination->id) > 0) return l->id;
    return -1;
  }

  CPacket* Trip(int id, const CNode* origin, const CNode* destination, double departure, bool truck = false) {
    CPacket p;
    p.Id = id;
    p.CreationId = id;
    p.OriginNode = origin->id;
    p.DestinationNode = destination->id;
    p.DepartureTime = departure;
    p.ScheduleTime = departure;
    p.FirstLink = FirstLinkTowards(origin, destination);
    p.FirstPath = 1;
    p.TruckFlag = truck ? 1 : 0;
    store.InsertPacketAt(store.FindInsertPosition(store.End(), p, false), p);
    return store.FindPacket(id);
  }

  // A signalised cross around (500, 500), finished and wired: north-south has all the green
  // (`greenTime` s, then `amberTime` s), east-west a phase without any; five trips each way
  // (north to south, west to east), 4 s apart from `firstDeparture`.
  struct SignalisedCross {
    CNode* s = nullptr;
    CNode* e = nullptr;
    CLink* wc = nullptr;  // the approach the red holds
    int controllerId = -1;
    CSignalPhase green;
    CSignalPhase red;
  };
  SignalisedCross BuildSignalisedCross(int greenTime, int amberTime, double firstDeparture) {
    SignalisedCross cross;
    CNode* c = Node(500, 500);
    CNode* n = Node(500, 1000);
    cross.s = Node(500, 0);
    CNode* w = Node(0, 500);
    cross.e = Node(1000, 500);
    CLink* nc = Link(n, c);
    CLink* cs = Link(c, cross.s);
    CLink* sc = Link(cross.s, c);
    CLink* cn = Link(c, n);
    cross.wc = Link(w, c);
    CLink* ce = Link(c, cross.e);
    CLink* ec = Link(cross.e, c);
    CLink* cw = Link(c, w);
    CSignalController controller;
    controller.id = net.FirstFreeSignalControllerId();
    net.MarkSignalControllerId(controller.id);
    controller.SetNode(c);
    cross.green.phaseID = 1;
    cross.green.greenTime = greenTime;
    cross.green.amberTime = amberTime;
    cross.green.linkMovements = {{nc, cs}, {sc, cn}};
    cross.red.phaseID = 2;
    cross.red.greenTime = 0;
    cross.red.linkMovements = {{cross.wc, ce}, {ec, cw}};
    controller.SetPlan(0, CPhaseMap{{1, cross.green}, {2, cross.red}});
    net.AddSignalController(controller);
    c->controlType = CNode::kFixedTimeSignal;
    Finish({n, cross.s, w, cross.e});
    cross.controllerId = controller.id;
    for (int i = 0; i < 5; ++i) {
      Trip(i, n, cross.s, firstDeparture + 4.0 * i);
      Trip(10 + i, w, cross.e, firstDeparture + 4.0 * i);
    }
    return cross;
  }

  // StartWindow and Run over [start, end].
  void RunWindow(int start, int end, bool clear = true) {
    const CTimeInterval w = Window(start, end);
    sim.StartWindow(w, clear);
    sim.Run(start, end - start, params.UpdateInterval, params.AdvanceInterval, 1e-4);
  }

  // StartWindow, then the update periods one by one as the animation drives them, calling
  // `afterUpdate` after each.
  void StepWindow(int start, int end, const std::function<void()>& afterUpdate, bool clear = true) {
    const CTimeInterval w = Window(start, end);
    sim.StartWindow(w, clear);
    sim.UpdateInterval = params.UpdateInterval;
    sim.AdvanceInterval = params.AdvanceInterval;
    for (int t = start; t + params.UpdateInterval <= end; t += params.UpdateInterval) {
      sim.BeginUpdate();
      for (int k = 0; k < params.UpdateInterval / params.AdvanceInterval; ++k) sim.Advance();
      sim.EndUpdate();
      afterUpdate();
    }
  }

  // Packets that have arrived: the loaders' lists (what a restore may take back) or, when the
  // store destroys arrivals, the simulator's count.
  std::size_t Arrived() const {
    if (sim.RunMode > 1) return static_cast<std::size_t>(sim.GetArrivedCount());
    std::size_t n = 0;
    for (const CSimLoader* l : sim.Loaders()) n += l->ArrivedPackets().size();
    return n;
  }
  std::size_t Accounted() const { return Arrived() + sim.CountPacketsInNetwork() + sim.CountWaitingPackets(); }

  SingletonPtr<UserDefinedSettings> settings;
  test_files::TempFolder folder;
  CTrafficNetwork net;
  CDtaParams params;
  CRoutingGraph graph;
  CPathTable table;
  CPacketStore store;
  CMoeStore moe;
  CSupplySimulator sim;
};

}  // namespace supply_test

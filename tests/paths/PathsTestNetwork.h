#pragma once

// Small hand-drawn road networks for the path tests, built through the container's own operations:
// every link one straight segment that starts 10 m past its upstream node (so that turns have a
// direction) and ends at its downstream node. A link's length (its segment extended back to the
// upstream node) is the distance between its nodes, its free-flow time that length at its speed.

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "network/TrafficNetwork.h"
#include "paths/PathTable.h"
#include "platform/AtomicSave.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace paths_test {

using test_files::Crlf;
using test_files::ReadBytes;
using test_files::TempFolder;
using test_files::WriteBytes;

class TestRoads {
 public:
  CNode* Node(double x, double y) { return test_net::NewNode(net, x, y); }

  // A link with one segment of `lanes` lanes at `kmh` km/h (36 km/h: 10 m/s).
  CLink* Link(CNode* from, CNode* to, double kmh = 36.0, int roadClass = 0, int lanes = 3) {
    CLink* link = test_net::NewLink(net, from, to, roadClass);
    const CDoublePoint a = from->GetPosition();
    const CDoublePoint b = to->GetPosition();
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const CDoublePoint start{a.x + (b.x - a.x) * 10.0 / length, a.y + (b.y - a.y) * 10.0 / length};
    CSegment* s = test_net::NewSegment(net, link, start, b, lanes, 1);
    s->trafficAttr.freeFlowSpeed = kmh;
    return link;
  }

  // Both directions.
  void TwoWay(CNode* a, CNode* b, double kmh = 36.0) {
    Link(a, b, kmh);
    Link(b, a, kmh);
  }

  void Prohibit(CLink* from, CLink* to) {
    CTurnProhibitors t;
    t.fromLink = from;
    t.toLink = to;
    net.AddTurnProhibitor(t);
  }

  // Lengths, reverse links, lanes in their groups and lane connections, as the editor leaves a
  // network.
  void Finish() {
    // The rebuild puts each node at the mean of its links' ends: keep the drawn positions.
    std::vector<CDoublePoint> positions;
    for (const CNode& n : net.Nodes()) positions.push_back(n.GetPosition());
    net.RebuildTopology(false);
    std::size_t i = 0;
    for (CNode& n : test_net::Writable(net.Nodes())) n.SetPosition(positions[i++]);
    test_net::UpdateLinks(net);
    for (CLink& l : test_net::Writable(net.Links())) net.RegenerateLaneConnections(&l);
  }

  // One zone (with its loader) around each of the nodes.
  void Zones(const std::vector<CNode*>& nodes) {
    std::set<int> ids;
    for (const CNode* n : nodes) ids.insert(n->id);
    net.CreateZonesForDemand(ids);
  }

  test_settings::ScopedUserSettings settings;
  CTrafficNetwork net;
};

// The table's sets written as paths.dat is written (by the owner of the files beside a network).
inline bool WritePaths(const CPathTable& table, const std::string& path) {
  platform::AtomicSave save;
  table.WritePathText(save.Open(path));
  return save.Commit();
}

}  // namespace paths_test

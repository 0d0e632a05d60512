// Fuzz target: the signal.txt reader on arbitrary bytes against a small fixed network (nodes,
// links and segments 0 to 3), then signal plan processing and the signal.txt writer.
// Run with -close_fd_mask=2: the reader writes every grammar error to stderr.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "netfiles/SignalFile.h"
#include "network/TrafficNetwork.h"

namespace {

// Four nodes on a line joined by links 0 to 3 (0->1, 1->0, 1->2, 2->3), one segment each with one
// lane group of one lane, the lanes connected along the line.
std::unique_ptr<CTrafficNetwork> SmallNetwork() {
  auto net = std::make_unique<CTrafficNetwork>();
  CNode* nodes[4];
  for (int i = 0; i < 4; ++i) {
    CNode n;
    n.id = i;
    n.x = 100.0 * i;
    nodes[i] = net->AddNode(n);
  }
  const int ends[4][2] = {{0, 1}, {1, 0}, {1, 2}, {2, 3}};
  CLane* lanes[4];
  for (int i = 0; i < 4; ++i) {
    CLink l;
    l.id = i;
    l.upstreamNode = nodes[ends[i][0]];
    l.downstreamNode = nodes[ends[i][1]];
    CLink* link = net->AddLink(l);
    CSegment s;
    s.id = i;
    s.link = link;
    s.leftStart = {link->upstreamNode->x + 10, 0};
    s.leftEnd = {link->downstreamNode->x - 10, 0};
    s.width = 4;
    s.UpdateStraightGeometry();
    CSegment* segment = net->InsertSegment(s, true);
    link->segments.push_back(segment);
    CLaneGroup g;
    g.id = i;
    g.segment = segment;
    net->AddLaneGroup(g);
    CLaneGroup* group = net->FindLaneGroup(g.id);
    segment->laneGroups.push_back(group);
    CLane lane;
    lane.id = i;
    lane.segment = segment;
    lane.laneGroup = group;
    lanes[i] = net->AddLane(lane);
    group->lanes.push_back(lanes[i]);
    segment->lanes.push_back(lanes[i]);
  }
  lanes[0]->downstreamLanes = {lanes[2], lanes[1]};
  lanes[0]->reachableLinks = {net->FindLink(3)};
  lanes[2]->downstreamLanes = {lanes[3]};
  return net;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string in = "/tmp/corvane_fuzz_signal_" + std::to_string(::getpid()) + ".txt";
  static const std::string out = "/tmp/corvane_fuzz_signal_" + std::to_string(::getpid()) + "_out.txt";
  static auto network = SmallNetwork();
  std::FILE* f = std::fopen(in.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;

  ReadSignalFile(*network, in);
  network->ProcessSignalPlans();
  WriteSignalFile(*network, out);
  return 0;
}

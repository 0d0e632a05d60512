#pragma once

// Edits of the sample as the editor makes them on the document (none saved), and the document's
// save of them: the runs after edits not saved are compared with the runs after the same edits
// saved first.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/TextCodec.h"
#include "session/ProjectFiles.h"
#include "tests/session/SampleSet.h"

namespace session_test {

// The document's save of the sample as it is (Save on the file it was read from).
inline void SaveDocument(SampleSet& s) {
  session::CNetworkSaveRequest request;
  request.path = s.networkPath;
  request.title = "sample.dat";
  request.documentPath = s.networkPath;
  request.networkPath = s.networkPath;
  request.beginChange = [] { return true; };
  const session::CNetworkSaveOutcome outcome = s.set.Files.SaveNetwork(request, s.network, s.set.Observations);
  EXPECT_TRUE(outcome.saved) << platform::GbkToUtf8(outcome.message);
}

// A sensor added (the sample has five) and one moved along its segment, a segment's grade, a lane
// connection removed and a node moved.
inline void EditTheSample(SampleSet& s) {
  s.set.Files.NoteRead(s.networkPath, s.network);
  CTrafficNetwork& net = s.network;
  CSegment* segment = net.FindSegment(7);
  CSensor sensor;
  sensor.id = net.FirstFreeSensorId();
  net.MarkSensorId(sensor.id);
  sensor.segment = segment;
  sensor.position = 0.4;
  segment->sensors.push_back(net.AddSensor(sensor));
  CSensor* moved = net.FindSensor(2);
  moved->position = moved->position > 0.5 ? 0.2 : 0.8;
  net.ElementEdited(ENetworkElementKind::kSensor, *moved);
  CSegment* graded = net.FindSegment(3);
  graded->grade = 4;
  net.ElementEdited(ENetworkElementKind::kSegment, *graded);
  for (const CLane& lane : net.Lanes()) {
    if (lane.downstreamLanes.size() < 2) continue;
    net.RemoveLaneConnection(net.FindLane(lane.id), lane.downstreamLanes.front().Get());
    break;
  }
  const CNode& node = net.Nodes().front();
  net.MoveNode(net.FindNode(node.id), node.GetPosition() + CDoublePoint{4.0, -3.0});
}

// Sensor 1 deleted: the ids left are 0, 2, 3 and 4 until a save numbers them 0 to 3.
inline void DeleteSensorOne(SampleSet& s) {
  s.set.Files.NoteRead(s.networkPath, s.network);
  s.network.DeleteSensor(s.network.FindSensor(1));
}

// The last sensor (4) deleted: the ids left are 0 to 3, and the files keep its values until a save.
inline void DeleteTheLastSensor(SampleSet& s) {
  s.set.Files.NoteRead(s.networkPath, s.network);
  s.network.DeleteSensor(s.network.FindSensor(4));
}

// The first segment with two lane groups or more loses its last lane group and its last lane, as
// the segment's properties do when both counts go down (the segments after it on its link
// follow): ids missing amid the others' until a save numbers them again.
inline void DropALaneGroupAndALane(SampleSet& s) {
  s.set.Files.NoteRead(s.networkPath, s.network);
  CTrafficNetwork& net = s.network;
  int id = -1;
  for (const CSegment& segment : net.Segments()) {
    if (segment.laneGroups.size() >= 2 && segment.lanes.size() >= 2) {
      id = segment.id;
      break;
    }
  }
  ASSERT_GE(id, 0) << "no segment with two lane groups";
  CSegment* edited = net.FindSegment(id);
  const int lastGroup = edited->laneGroups.back()->id;
  const int lastLane = edited->lanes.back()->id;
  ASSERT_LT(lastGroup, net.GetLaneGroupCount() - 1);
  ASSERT_LT(lastLane, net.GetLaneCount() - 1);
  const std::int16_t lanes = static_cast<std::int16_t>(edited->lanes.size() - 1);
  const std::int16_t groups = static_cast<std::int16_t>(edited->laneGroups.size() - 1);
  bool from = false;
  const std::vector<CSegmentRef> along = edited->link->segments;
  for (const CSegmentRef& next : along) {
    if (next.Get() == edited) from = true;
    if (!from || !next) continue;
    next->laneCount = lanes;
    next->laneGroupCount = groups;
    net.ElementEdited(ENetworkElementKind::kSegment, *next);
    net.UpdateSegmentLanes(next);
    net.UpdateSegmentLaneGroups(next);
  }
  EXPECT_EQ(net.FindLaneGroup(lastGroup), nullptr);
  EXPECT_EQ(net.FindLane(lastLane), nullptr);
}

}  // namespace session_test

// What is derived from a network follows its edits through the change log: after each edit of a
// table (add, move, delete, split, merge), the spatial index that followed every edit answers as
// one built afresh, the drawing state that followed them draws as a fresh one, and the area the
// index tells as changed holds what the edit moved.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CrossNetworkFixture.h"
#include "network/TrafficNetwork.h"
#include "network/draw/NetworkDrawState.h"
#include "network/draw/NetworkSpatialIndex.h"
#include "platform/RecordingDrawContext.h"
#include "tests/support/NetworkBuilding.h"

namespace {

using Primitives = CTrafficNetwork::DrawPrimitives;

// The query boxes: the whole network, its quarters, strips, and small boxes at the cross's centre
// and at the merge.
std::vector<CWorldBox> QueryBoxes() {
  std::vector<CWorldBox> boxes{{-3000, -3000, 3000, 3000}, {-500, -500, 0, 0}, {0, 0, 500, 500},
                               {-500, 0, 0, 500},          {0, -500, 500, 0}, {-30, -30, 30, 30},
                               {1350, -60, 1450, 60},      {-600, -5, 2100, 5}, {-5, -600, 5, 600}};
  for (int k = 0; k < 12; ++k) boxes.push_back(CWorldBox::Around({-450.0 + 230.0 * k, 37.0 * (k % 5) - 80.0}, 60.0));
  return boxes;
}

CRect RectOf(const CWorldBox& b) {
  return CRect(static_cast<int>(b.minX), static_cast<int>(b.maxY), static_cast<int>(b.maxX), static_cast<int>(b.minY));
}

template <class T>
std::vector<int> Ids(const std::vector<T*>& elements) {
  std::vector<int> ids;
  for (const T* e : elements) ids.push_back(e->id);
  return ids;
}

// Every answer of `followed` equals that of an index built afresh on the network.
void ExpectSameAnswers(CNetworkSpatialIndex& followed, const CTrafficNetwork& net, const std::string& what) {
  CNetworkSpatialIndex fresh;
  EXPECT_EQ(followed.AllNodes(net), fresh.AllNodes(net)) << what;
  EXPECT_EQ(followed.AllLinks(net), fresh.AllLinks(net)) << what;
  EXPECT_EQ(followed.LinksWithJoints(net), fresh.LinksWithJoints(net)) << what;
  EXPECT_EQ(followed.AllSegments(net), fresh.AllSegments(net)) << what;
  EXPECT_EQ(followed.AllLanes(net), fresh.AllLanes(net)) << what;
  EXPECT_EQ(followed.LanesInsideLinks(net), fresh.LanesInsideLinks(net)) << what;
  EXPECT_EQ(followed.AllSensors(net), fresh.AllSensors(net)) << what;
  EXPECT_EQ(followed.AllZones(net), fresh.AllZones(net)) << what;
  EXPECT_EQ(followed.MaxNodeRadiusCap(net), fresh.MaxNodeRadiusCap(net)) << what;
  for (const CWorldBox& box : QueryBoxes()) {
    const std::string at = what + " in " + std::to_string(box.minX) + "," + std::to_string(box.minY);
    std::vector<CNode*> n1, n2;
    followed.Nodes(net, box, n1);
    fresh.Nodes(net, box, n2);
    EXPECT_EQ(Ids(n1), Ids(n2)) << at;
    std::vector<CSegment*> s1, s2;
    followed.Segments(net, box, s1);
    fresh.Segments(net, box, s2);
    EXPECT_EQ(Ids(s1), Ids(s2)) << at;
    followed.SegmentsInRect(net, RectOf(box), s1);
    fresh.SegmentsInRect(net, RectOf(box), s2);
    EXPECT_EQ(Ids(s1), Ids(s2)) << at;
    std::vector<CLink*> l1, l2;
    followed.NodeLines(net, box, l1);
    fresh.NodeLines(net, box, l2);
    EXPECT_EQ(Ids(l1), Ids(l2)) << at;
    std::vector<const CLink*> j1, j2;
    std::vector<std::uint8_t> m1, m2;
    followed.LinksWithJointsNear(net, RectOf(box), j1, m1);
    fresh.LinksWithJointsNear(net, RectOf(box), j2, m2);
    EXPECT_EQ(j1, j2) << at;
    EXPECT_EQ(m1, m2) << at;
    std::vector<CSensor*> e1, e2;
    followed.Sensors(net, box, e1);
    fresh.Sensors(net, box, e2);
    EXPECT_EQ(e1, e2) << at;
  }
}

// What the node areas and link lines draw with the state.
std::string Drawing(CTrafficNetwork& net, CNetworkDrawState& state) {
  platform::RecordingDrawContext dc;
  const CRect all{-5000, 5000, 5000, -5000};
  std::vector<CSegment*> segments;
  net.CollectSegmentsInRect(all, segments);
  net.DrawSegmentOutlines(segments, dc, {0, 0}, 0.5, true, Primitives::All, nullptr, &state);
  net.DrawNodes(dc, {0, 0}, 0.5, all, Primitives::All, &state);
  std::vector<CLink*> links;
  net.CollectLinksInRect(all, 10.0, links);
  net.DrawLinkLines(links, dc, {0, 0}, 0.5, &state);
  return dc.Dump();
}

struct Edit {
  const char* name;
  std::function<void(CrossNetwork&)> apply;
  // A world box the changed area must hold (the old and new places of what moved).
  CWorldBox mustCover;
  // Whether the index can tell the area (the edit touches nodes, links and segments only).
  bool areaTold;
};

}  // namespace

TEST(FollowEdits, IndexAndDrawingStateAnswerAsBuiltAfresh) {
  CrossNetwork cross;
  CTrafficNetwork& net = cross.net;
  CNode* added = nullptr;
  const std::vector<Edit> edits{
      {"add node", [&](CrossNetwork& c) { added = test_net::NewNode(c.net, 700, 650); }, {700, 650, 700, 650}, true},
      {"add link",
       [&](CrossNetwork& c) {
         CLink* l = test_net::NewLink(c.net, c.outer[CrossNetwork::kEast], added);
         test_net::NewStraightSegment(c.net, l, {400, 10}, {700, 640});
       },
       {400, 0, 700, 650},
       true},
      {"move outer node", [](CrossNetwork& c) { c.net.MoveNode(c.outer[CrossNetwork::kNorth], {60, 480}); },
       {0, 400, 60, 480}, true},
      {"move centre node", [](CrossNetwork& c) { c.net.MoveNode(c.centre, {-25, 15}); }, {-25, 0, 0, 15}, true},
      {"move an outline point",
       [](CrossNetwork& c) {
         CSegment* s = c.mainUp->GetLastSegment();
         c.net.MoveOutlinePoint(s, CSegment::kLeftEnd, s->leftEnd + CDoublePoint{0.0, 40.0});
       },
       {1020, 0, 1390, 30},
       true},
      // Told as a whole: the log restarts.
      {"split segment", [](CrossNetwork& c) { c.net.SplitSegment(c.mainUp->segments[0], 0.5); }, {}, false},
      {"merge segments",
       [](CrossNetwork& c) { c.net.MergeDownstreamSegment(c.mainUp->segments[0], c.mainUp->segments[1]); },
       {},
       false},
      // The link's nodes' signal controllers go with it.
      {"delete link", [](CrossNetwork& c) { c.net.DeleteLink(c.outbound[CrossNetwork::kEast]); }, {0, 0, 400, 0},
       false},
      {"delete node", [&](CrossNetwork& c) { c.net.DeleteNode(added); }, {400, 0, 700, 650}, true},
      {"delete node with links", [](CrossNetwork& c) { c.net.DeleteNode(c.outer[CrossNetwork::kSouth]); },
       {0, -380, 0, 0}, true},
  };
  CNetworkSpatialIndex followed;
  CNetworkDrawState state;
  ExpectSameAnswers(followed, net, "before");
  Drawing(net, state);
  std::uint64_t revision = net.GetRevision();
  for (const Edit& e : edits) {
    e.apply(cross);
    ASSERT_NE(net.GetRevision(), revision) << e.name;
    CWorldBox area;
    bool named = false;
    const bool told = net.ChangedAreaSince(revision, area, named);
    EXPECT_EQ(told, e.areaTold) << e.name;
    if (told) {
      EXPECT_LE(area.minX, e.mustCover.minX) << e.name;
      EXPECT_LE(area.minY, e.mustCover.minY) << e.name;
      EXPECT_GE(area.maxX, e.mustCover.maxX) << e.name;
      EXPECT_GE(area.maxY, e.mustCover.maxY) << e.name;
    }
    ExpectSameAnswers(followed, net, e.name);
    CNetworkDrawState fresh;
    EXPECT_EQ(Drawing(net, state), Drawing(net, fresh)) << e.name;
    revision = net.GetRevision();
  }
}

// Without a change the area is empty; a name changed is told; a change the log does not tell (a topology rebuild) leaves
// the area untold.
TEST(FollowEdits, AreaIsEmptyWithoutChangesAndUntoldAfterARebuild) {
  CrossNetwork cross;
  CTrafficNetwork& net = cross.net;
  std::vector<CSegment*> segments;
  net.CollectSegmentsInRect({-5000, 5000, 5000, -5000}, segments);  // the index is built
  std::uint64_t revision = net.GetRevision();
  net.MoveNode(cross.f2, {2000, 0});  // where it was: the node itself is still told
  CWorldBox area;
  bool named = true;
  ASSERT_TRUE(net.ChangedAreaSince(revision, area, named));
  EXPECT_LE(area.minX, 2000.0);
  EXPECT_FALSE(named);
  test_net::Writable(*cross.f2).name = "F2";
  net.ElementEdited(ENetworkElementKind::kNode, *cross.f2);
  ASSERT_TRUE(net.ChangedAreaSince(revision, area, named));
  EXPECT_TRUE(named);
  revision = net.GetRevision();
  ASSERT_TRUE(net.ChangedAreaSince(revision, area, named));
  EXPECT_GT(area.minX, area.maxX);
  net.RebuildTopology(false);
  EXPECT_FALSE(net.ChangedAreaSince(revision, area, named));
}

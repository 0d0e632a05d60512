// What holders of references into the network hear: every element an operation removes, once,
// after the operation is over, nothing else; a reset or swap as one replacement. And the revision
// and change log that caches follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CrossNetworkFixture.h"
#include "network/NetworkChangeLog.h"
#include "network/NetworkElementObserver.h"
#include "tests/support/NetworkBuilding.h"

namespace {

using Arm = CrossNetwork::Arm;
using Kind = ENetworkElementKind;

// Names the kinds for failure messages and for the text Describe builds. The switch has no
// default, so a compiler that warns about unhandled enumerators can point at a kind added later
// without a name here.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kNode: return "node";
    case Kind::kLink: return "link";
    case Kind::kSegment: return "segment";
    case Kind::kLane: return "lane";
    case Kind::kLaneGroup: return "lane group";
    case Kind::kSensor: return "sensor";
    case Kind::kControlDevice: return "control device";
    case Kind::kSignalController: return "signal controller";
    case Kind::kLoader: return "loader";
    case Kind::kZone: return "zone";
  }
  // Reached when the value matches none of the enumerators above; such a kind still shows up in a
  // message, as "?".
  return "?";
}

// One stored element. The list ordinal tells a new element from an old one at a reused address.
struct Stored {
  Kind kind;
  const void* address;
  std::uint32_t ordinal;
  int id;
  // Leaves the address out, since a new element may sit where an erased one was. The kind is part
  // of the key because ordinals are relied on within one list, not across lists.
  auto Key() const { return std::make_pair(kind, ordinal); }
};

// Copies address, ordinal and id while the elements are alive, so two states can be compared after
// some have been erased. From then on the address may be compared but not followed.
std::vector<Stored> Snapshot(const CTrafficNetwork& net) {
  std::vector<Stored> out;
  // Takes the elements by reference: a copy would have another address, and a copied element does
  // not carry the stored one's ordinal.
  const auto take = [&out](Kind kind, const auto& list) {
    for (const auto& e : list) out.push_back({kind, &e, e.GetListOrdinal(), e.id});
  };
  take(Kind::kNode, net.Nodes());
  take(Kind::kLink, net.Links());
  take(Kind::kSegment, net.Segments());
  take(Kind::kLane, net.Lanes());
  take(Kind::kLaneGroup, net.LaneGroups());
  take(Kind::kSensor, net.Sensors());
  take(Kind::kControlDevice, net.ControlDevices());
  take(Kind::kSignalController, net.SignalControllers());
  take(Kind::kLoader, net.Loaders());
  take(Kind::kZone, net.Zones());
  return out;
}

// Turns a snapshot into a set, so that two states compare equal whatever order their elements were
// gathered in.
std::set<std::pair<Kind, std::uint32_t>> Keys(const std::vector<Stored>& elements) {
  std::set<std::pair<Kind, std::uint32_t>> keys;
  for (const Stored& e : elements) keys.insert(e.Key());
  return keys;
}

// The elements of `before` that `after` no longer holds.
std::vector<Stored> Gone(const std::vector<Stored>& before, const std::vector<Stored>& after) {
  // The result keeps the order of `before`, which is by kind and then by list position. That is
  // not the order of erasure, so it serves to check what went, not when.
  const auto kept = Keys(after);
  std::vector<Stored> gone;
  for (const Stored& e : before)
    if (kept.count(e.Key()) == 0) gone.push_back(e);
  return gone;
}

// Records what it hears, and what the network held when the first removal was told.
class Recorder : public INetworkElementObserver {
 public:
  // The network is given this object's address, so a recorder has to be destroyed before its
  // network. The tests get this by declaring it after the fixture or network it listens to.
  explicit Recorder(CTrafficNetwork& net) : net_(net) { net_.AddElementObserver(this); }
  ~Recorder() override { net_.RemoveElementObserver(this); }
  // A copy would never have been registered, yet its destructor would still ask the network to
  // unregister it.
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The order matters twice. The snapshot is taken while `removals` is still empty, hence at the
  // first removal only, and the removal is recorded before the callback runs, so a callback sees a
  // count that includes the one it is being told of.
  void OnElementRemoved(const CRemovedElement& removed) override {
    if (removals.empty()) heldAtFirstRemoval = Snapshot(net_);
    removals.push_back(removed);
    if (onRemoved) onRemoved(removed);
  }
  void OnContentsReplaced() override { ++replacements; }

  std::vector<CRemovedElement> removals;
  // Stays empty when no removal was heard, so look at `removals` before comparing it with
  // anything.
  std::vector<Stored> heldAtFirstRemoval;
  int replacements = 0;
  // Optional reaction to a removal, run inside the notification. It may change the network or its
  // observers; left empty, the recorder just records.
  std::function<void(const CRemovedElement&)> onRemoved;

 private:
  CTrafficNetwork& net_;
};

// Every element that went was told exactly once, under its kind, address and id, and nothing else.
void ExpectToldExactly(const std::vector<CRemovedElement>& told, const std::vector<Stored>& gone) {
  // Counts by address. The elements in `gone` were all stored at the same moment, so their
  // addresses differ and a count above one means a repeated notice. An address never told reads as
  // 0.
  std::map<const void*, int> times;
  for (const CRemovedElement& r : told) ++times[r.address];
  for (const Stored& e : gone) {
    EXPECT_EQ(times[e.address], 1) << KindName(e.kind) << " " << e.id << " told that many times";
    const auto it = std::find_if(told.begin(), told.end(), [&e](const CRemovedElement& r) { return r.Is(e.address); });
    // An element that was not told has already failed the count above; the guard keeps the end
    // iterator from being dereferenced.
    if (it != told.end()) {
      EXPECT_EQ(it->kind, e.kind) << KindName(e.kind) << " " << e.id;
      EXPECT_EQ(it->id, e.id) << KindName(e.kind) << " " << e.id;
    }
  }
  // Closes the other direction. With three elements gone and each told once, a fourth notice can
  // only be for something that did not go.
  EXPECT_EQ(told.size(), gone.size()) << "told of elements that did not go";
}

// A kind without elements gets no entry, so expected tables must leave such kinds out rather than
// list them with 0.
std::map<Kind, int> CountByKind(const std::vector<Stored>& elements) {
  std::map<Kind, int> counts;
  for (const Stored& e : elements) ++counts[e.kind];
  return counts;
}

// Gives a readable text to compare, such as "lane 3; lane group 1; ". The map is sorted by kind,
// so equal counts give equal text whatever order they were written in.
std::string Describe(const std::map<Kind, int>& counts) {
  std::string out;
  for (const auto& [kind, n] : counts) out += std::string(KindName(kind)) + " " + std::to_string(n) + "; ";
  return out;
}

// Loaders are looked up by the id of their node, so the node must still be there when this is
// called.
CLoader* LoaderOf(CrossNetwork& f, const CNode* node) { return f.net.FindLoader(node->id); }

// One row of the removal table. `run` gets the fixture as an argument rather than capturing one,
// because each row is run on a network of its own.
struct RemovalCase {
  const char* name;
  std::function<void(CrossNetwork&)> run;
  std::map<Kind, int> removed;  // what goes, by kind
  // Runs before the recorder registers and before the first snapshot, so what it adds counts as
  // already present. Rows that need no setup leave it out.
  std::function<void(CrossNetwork&)> prepare = nullptr;
};

// Built once, on the first call. The counts depend on the layout CrossNetwork builds, so a change
// to that fixture can require new numbers here.
const std::vector<RemovalCase>& RemovalCases() {
  using test_net::Writable;
  static const std::vector<RemovalCase> cases = {
      {"DeleteNode at the end of the west arm",
       [](CrossNetwork& f) { f.net.DeleteNode(f.outer[Arm::kWest]); },
       {{Kind::kNode, 1},
        {Kind::kLink, 2},
        {Kind::kSegment, 2},
        {Kind::kLane, 6},
        {Kind::kLaneGroup, 4},
        {Kind::kSensor, 1},
        {Kind::kLoader, 1},
        {Kind::kSignalController, 1}}},
      {"DeleteNode where the ramp merges",
       [](CrossNetwork& f) { f.net.DeleteNode(f.merge); },
       {{Kind::kNode, 1},
        {Kind::kLink, 3},
        {Kind::kSegment, 4},
        {Kind::kLane, 10},
        {Kind::kLaneGroup, 4},
        {Kind::kControlDevice, 1},
        {Kind::kSignalController, 1}}},
      {"DeleteLink",
       [](CrossNetwork& f) { f.net.DeleteLink(f.outbound[Arm::kNorth]); },
       {{Kind::kLink, 1}, {Kind::kSegment, 1}, {Kind::kLane, 3}, {Kind::kLaneGroup, 2}, {Kind::kSignalController, 1}}},
      {"DeleteSegment",
       [](CrossNetwork& f) { f.net.DeleteSegment(f.mainDown->GetFirstSegment()); },
       {{Kind::kSegment, 1}, {Kind::kLane, 3}, {Kind::kLaneGroup, 1}}},
      {"DeleteLane",
       [](CrossNetwork& f) { f.net.DeleteLane(f.mainUp->GetFirstSegment()->lanes.front()); },
       {{Kind::kLane, 1}}},
      {"DeleteLaneGroup",
       [](CrossNetwork& f) { f.net.DeleteLaneGroup(f.inbound[Arm::kEast]->GetFirstSegment()->laneGroups.back().Get()); },
       {{Kind::kLaneGroup, 1}}},
      {"DeleteSensor", [](CrossNetwork& f) { f.net.DeleteSensor(f.westSensor); }, {{Kind::kSensor, 1}}},
      {"DeleteControlDevice with its controller at id + 80000",
       [](CrossNetwork& f) { f.net.DeleteControlDevice(f.rampSignal); },
       {{Kind::kControlDevice, 1}, {Kind::kSignalController, 1}}},
      {"DeleteSignalController of a segment with its device",
       [](CrossNetwork& f) { f.net.DeleteSignalController(f.rampController); },
       {{Kind::kSignalController, 1}, {Kind::kControlDevice, 1}}},
      {"DeleteSignalController of a node",
       [](CrossNetwork& f) { f.net.DeleteSignalController(f.crossController); },
       {{Kind::kSignalController, 1}}},
      {"DeleteLoader", [](CrossNetwork& f) { f.net.DeleteLoader(LoaderOf(f, f.f1)); }, {{Kind::kLoader, 1}}},
      {"DeleteZone with its nodes' loaders",
       [](CrossNetwork& f) { f.net.DeleteZone(f.westZone); },
       {{Kind::kZone, 1}, {Kind::kLoader, 1}}},
      {"DropSignalControllers", [](CrossNetwork& f) { f.net.DropSignalControllers(); }, {{Kind::kSignalController, 2}}},
      {"MergeDownstreamSegment",
       [](CrossNetwork& f) {
         // The two segments are neighbours on one link. One of them is expected to go, together
         // with three lanes and one lane group.
         f.net.MergeDownstreamSegment(f.mainDown->segments[0], f.mainDown->segments[1]);
       },
       {{Kind::kSegment, 1}, {Kind::kLane, 3}, {Kind::kLaneGroup, 1}}},
      {"UpdateSegmentLanes to fewer lanes",
       [](CrossNetwork& f) {
         CSegment* s = f.inbound[Arm::kEast]->GetFirstSegment();
         // Setting the count does not touch the lanes by itself; the update call that follows
         // brings the stored lanes in line with it, and two are expected to go.
         s->laneCount = 1;
         f.net.UpdateSegmentLanes(s);
       },
       {{Kind::kLane, 2}}},
      {"UpdateSegmentLaneGroups to fewer groups",
       [](CrossNetwork& f) {
         CSegment* s = f.inbound[Arm::kEast]->GetFirstSegment();
         // As with the lanes, the wanted number is set first and the update then drops the surplus
         // group.
         s->laneGroupCount = 1;
         f.net.UpdateSegmentLaneGroups(s);
       },
       {{Kind::kLaneGroup, 1}}},
      {"CreateStraightSegment on a fresh link replaces its segments",
       [](CrossNetwork& f) {
         CLink* link = f.outbound[Arm::kNorth];
         // The flag has to be set before the segment is created: this row covers a link marked
         // fresh, whose present segments are replaced instead of being added to.
         Writable(*link).freshLink = true;
         // Picks a free id and marks it before the segment is created under it.
         const int id = f.net.FirstFreeSegmentId();
         f.net.MarkSegmentId(id);
         f.net.CreateStraightSegment(link, id, 0, 20, 0, 380, true, 5, 0x808080);
       },
       {{Kind::kSegment, 1}, {Kind::kLane, 3}, {Kind::kLaneGroup, 2}}},
      {"RebuildTopology removing an isolated node", [](CrossNetwork& f) { f.net.RebuildTopology(true); },
       {{Kind::kNode, 1}}, [](CrossNetwork& f) { test_net::NewNode(f.net, 5000, 5000); }},
      {"CreateZonesForDemand replaces the zones and their loaders",
       [](CrossNetwork& f) { f.net.CreateZonesForDemand({f.centre->id}); },
       {{Kind::kZone, 2}, {Kind::kLoader, 2}}},
      {"RebuildLoadersFromZones", [](CrossNetwork& f) { f.net.RebuildLoadersFromZones(); }, {{Kind::kLoader, 2}}},
      {"DeleteSegment of a copy that is not stored",
       [](CrossNetwork& f) {
         // The copy lives on the stack and has its own address and id, while the segment it was
         // made from stays stored. Deleting it must remove nothing and tell nothing, hence the
         // empty table.
         CSegment copy = *f.mainUp->GetFirstSegment();
         copy.id = 9999;
         f.net.DeleteSegment(&copy);
       },
       {}},
  };
  return cases;
}

}  // namespace

TEST(NetworkElementObserver, EveryRemovedElementIsToldOnceAfterTheOperation) {
  for (const RemovalCase& c : RemovalCases()) {
    SCOPED_TRACE(c.name);
    CrossNetwork f;
    if (c.prepare) c.prepare(f);
    Recorder recorder(f.net);
    // Taken after `prepare` and right before the operation, so the difference to the later
    // snapshot is the work of `run` alone.
    const std::vector<Stored> before = Snapshot(f.net);
    const std::uint64_t revision = f.net.GetRevision();

    c.run(f);

    const std::vector<Stored> after = Snapshot(f.net);
    const std::vector<Stored> gone = Gone(before, after);
    // Checked apart from the notices: an operation that wrongly removed nothing, and told nothing,
    // would otherwise pass the comparison below with two empty lists.
    EXPECT_EQ(Describe(CountByKind(gone)), Describe(c.removed));
    ExpectToldExactly(recorder.removals, gone);
    // Told once the whole operation was over: nothing of it was still held, nothing held was
    // still to be added.
    if (!recorder.removals.empty()) {
      EXPECT_EQ(Keys(recorder.heldAtFirstRemoval), Keys(after));
    }
    EXPECT_EQ(recorder.replacements, 0);
    // The row that removes nothing makes no claim about the revision.
    if (!gone.empty()) {
      EXPECT_GT(f.net.GetRevision(), revision);
    }
  }
}

TEST(NetworkElementObserver, CascadeIsToldInTheOrderItsElementsWereErased) {
  CrossNetwork f;
  Recorder recorder(f.net);
  CLink* link = f.outbound[Arm::kNorth];
  const CSegment* segment = link->GetFirstSegment();
  // Expected order: lanes, lane groups, their segment, the signal controller, and the link last.
  // The addresses are gathered before the deletion because the segment and link cannot be read
  // afterwards; later they are just compared.
  std::vector<const void*> expected;
  for (const CLaneRef& lane : segment->lanes) expected.push_back(lane.Get());
  for (const CLaneGroupRef& group : segment->laneGroups) expected.push_back(group.Get());
  expected.push_back(segment);
  expected.push_back(f.crossController);
  expected.push_back(link);

  f.net.DeleteLink(link);

  std::vector<const void*> told;
  for (const CRemovedElement& r : recorder.removals) told.push_back(r.address);
  // Comparing whole vectors checks order, number and absence of extras at once.
  EXPECT_EQ(told, expected);
}

TEST(NetworkElementObserver, RegistrationAndReplacement) {
  CrossNetwork f;
  Recorder twice(f.net);
  f.net.AddElementObserver(&twice);  // a second registration changes nothing
  // A null observer must be ignored; the notifications further down would otherwise run into it.
  f.net.AddElementObserver(nullptr);
  Recorder gone(f.net);
  // The recorder's destructor unregisters it a second time, so removing an observer that is no
  // longer registered has to be harmless.
  f.net.RemoveElementObserver(&gone);

  f.net.DeleteSensor(f.westSensor);
  EXPECT_EQ(twice.removals.size(), 1u);
  EXPECT_TRUE(gone.removals.empty());

  // A reset or a swap replaces everything in one word, and the observers stay registered.
  CTrafficNetwork& net = f.net;
  auto other = std::make_unique<CTrafficNetwork>();
  // Declared after `other`, so it unregisters while that network still exists.
  Recorder otherRecorder(*other);
  // Observers stay with their network object and do not travel with the contents, so each side
  // hears of one replacement.
  net.SwapContents(*other);
  EXPECT_EQ(twice.replacements, 1);
  EXPECT_EQ(otherRecorder.replacements, 1);
  other->ResetNetwork();
  // Second replacement for this side: one from the swap, one from the reset. The recorder on `net`
  // must not hear the reset of the other network.
  EXPECT_EQ(otherRecorder.replacements, 2);
  EXPECT_EQ(twice.replacements, 1);
  EXPECT_EQ(twice.removals.size(), 1u);
  EXPECT_TRUE(otherRecorder.removals.empty());

  test_net::NewNode(net, 0, 0);
  // Shows that the observer still hears single removals after the swap. The new node has no links
  // and goes alone, which makes two removals: the sensor earlier and this node.
  net.DeleteNode(&test_net::Writable(net.Nodes().back()));
  EXPECT_EQ(twice.removals.size(), 2u);
}

// A holder may change the network while it hears, and unregister itself or others: what its own
// change removes is told after the rest, each element once, and nobody unregistered hears more.
TEST(NetworkElementObserver, ObserversThatChangeTheNetworkOrUnregisterWhileTheyHear) {
  CrossNetwork f;
  Recorder first(f.net);
  Recorder second(f.net);
  Recorder third(f.net);
  CNode* west = f.outer[Arm::kWest];
  CNode* north = f.outer[Arm::kNorth];
  // The first element of the west node's cascade takes the north arm's end along.
  first.onRemoved = [&f, &first, north, &third](const CRemovedElement&) {
    // The removal is recorded before the callback runs, so the count is 1 at the first notice
    // only. Without this test, later notices would call DeleteNode again on a node already erased.
    if (first.removals.size() == 1) f.net.DeleteNode(north);
    // Runs at each notice; from the second one on, the observer is already unregistered.
    f.net.RemoveElementObserver(&third);
  };
  const std::vector<Stored> before = Snapshot(f.net);

  f.net.DeleteNode(west);

  const std::vector<Stored> gone = Gone(before, Snapshot(f.net));
  // Makes sure the nested deletion took place, so the checks below cover both cascades and not
  // just the first.
  EXPECT_EQ(CountByKind(gone)[Kind::kNode], 2);
  ExpectToldExactly(first.removals, gone);
  // This observer changes nothing itself, yet must hear both the outer cascade and the one started
  // by `first`.
  ExpectToldExactly(second.removals, gone);
  // The north node and its cascade come after the west node's whole cascade.
  ASSERT_FALSE(second.removals.empty());
  const auto westAt = std::find_if(second.removals.begin(), second.removals.end(),
                                   [west](const CRemovedElement& r) { return r.Is(west); });
  ASSERT_NE(westAt, second.removals.end());
  // A node is erased after what hangs on it, so the north node closes the second cascade and with
  // it the whole list.
  EXPECT_TRUE(second.removals.back().Is(north));
  // Checks the node and both links of the north arm: none may be told before the west node, the
  // last of its own cascade.
  const void* northern[] = {north, f.inbound[Arm::kNorth], f.outbound[Arm::kNorth]};
  for (const void* e : northern)
    EXPECT_TRUE(std::none_of(second.removals.begin(), westAt, [e](const CRemovedElement& r) { return r.Is(e); }));
  // Unregistered at the first removal, before its turn came.
  EXPECT_TRUE(third.removals.empty());
}

TEST(NetworkRevision, EveryNamedEditMovesIt) {
  struct Edit {
    const char* name;
    std::function<void(CrossNetwork&)> run;
    bool structure;  // which elements the lists hold changed
  };
  const std::vector<Edit> edits = {
      {"MoveNode", [](CrossNetwork& f) { f.net.MoveNode(f.centre, {5, 5}); }, false},
      {"ElementEdited",
       [](CrossNetwork& f) {
         CSegment* s = f.mainUp->GetFirstSegment();
         // The width is written straight into the segment; the ElementEdited call is what reports
         // the edit, naming the kind along with the element.
         s->width = 20;
         f.net.ElementEdited(Kind::kSegment, *s);
       },
       false},
      {"MoveOutlinePoint", [](CrossNetwork& f) { f.net.MoveOutlinePoint(f.mainUp->GetFirstSegment(), 0, {1010, 5}); },
       false},
      {"RegenerateLaneConnections", [](CrossNetwork& f) { f.net.RegenerateLaneConnections(f.ramp); }, false},
      {"AddTurnProhibitor",
       [](CrossNetwork& f) {
         CTurnProhibitors t;
         t.fromLink = f.inbound[Arm::kEast];
         t.toLink = f.outbound[Arm::kSouth];
         f.net.AddTurnProhibitor(t);
       },
       false},
      {"DeleteNodeTurnLines", [](CrossNetwork& f) { f.net.DeleteNodeTurnLines(f.centre); }, false},
      {"AssignNodesToZone (a loader for each member)", [](CrossNetwork& f) { f.net.AssignNodesToZone(f.westZone); },
       true},
      {"MarkNodeId", [](CrossNetwork& f) { f.net.MarkNodeId(f.net.FirstFreeNodeId()); }, false},
      {"SetDocumentInfo", [](CrossNetwork& f) { f.net.SetDocumentInfo("t", {}); }, false},
      {"ApplySegmentTypeDefaults", [](CrossNetwork& f) { f.net.ApplySegmentTypeDefaults(); }, false},
      {"AddNode", [](CrossNetwork& f) { test_net::NewNode(f.net, 7, 7); }, true},
      {"SplitSegment", [](CrossNetwork& f) { f.net.SplitSegment(f.mainUp->GetFirstSegment(), 0.5); }, true},
      {"DeleteSensor", [](CrossNetwork& f) { f.net.DeleteSensor(f.westSensor); }, true},
      {"ResetNetwork", [](CrossNetwork& f) { f.net.ResetNetwork(); }, true},
      {"RenumberElementIds", [](CrossNetwork& f) { f.net.RenumberElementIds(); }, true},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    CrossNetwork f;
    // Both counters are read after the fixture is complete, since building the network edits it
    // too.
    const std::uint64_t revision = f.net.GetRevision();
    const std::uint64_t structure = f.net.GetStructureRevision();
    e.run(f);
    EXPECT_GT(f.net.GetRevision(), revision);
    if (e.structure) {
      EXPECT_GT(f.net.GetStructureRevision(), structure);
    } else {
      // Exact equality on purpose: a cache that depends only on which elements exist need not be
      // rebuilt after a move or a changed width.
      EXPECT_EQ(f.net.GetStructureRevision(), structure);
    }
  }
}

// The window's edits end the animation and mark the document only when the revision moved: the
// operations it stores signal plans, lane connections, link orders and the PCE table through move
// it when they change something, and leave it when they store what is held.
TEST(NetworkRevision, TheWindowsEditsMoveItOnlyWhenTheyChangeSomething) {
  // Fetches the plan that starts at 0 into a map of its own, so a test can alter the phases
  // without touching the controller.
  const auto plan = [](CrossNetwork& f) {
    CPhaseMap phases;
    f.crossController->GetPlan(0, phases);
    return phases;
  };
  // Uses `at`, so a fixture with fewer lanes ends in an exception rather than a read past the end.
  const auto laneOf = [](CLink* link, std::size_t k) { return link->GetLastSegment()->lanes.at(k).Get(); };
  struct Edit {
    const char* name;
    std::function<void(CrossNetwork&)> run;
    bool changes;
  };
  const std::vector<Edit> edits = {
      {"SetSignalPlan, another green",
       [plan](CrossNetwork& f) {
         CPhaseMap phases = plan(f);
         // One number differs from the plan held, which is enough to count as a change. Stored
         // unaltered, the same plan must leave the revision alone, as a row below expects.
         phases.at(1).greenTime += 5;
         f.net.SetSignalPlan(f.crossController, 0, phases);
       },
       true},
      {"SetSignalPlan at a new start", [plan](CrossNetwork& f) { f.net.SetSignalPlan(f.crossController, 3600, plan(f)); },
       true},
      {"SetSignalPlan, the plan held", [plan](CrossNetwork& f) { f.net.SetSignalPlan(f.crossController, 0, plan(f)); },
       false},
      {"RemoveSignalPlan", [](CrossNetwork& f) { f.net.RemoveSignalPlan(f.crossController, 0); }, true},
      {"RemoveSignalPlan of no plan", [](CrossNetwork& f) { f.net.RemoveSignalPlan(f.crossController, 3600); }, false},
      {"RemoveLaneConnection",
       [laneOf](CrossNetwork& f) {
         CLane* from = laneOf(f.inbound[CrossNetwork::kWest], 0);
         // A fatal assertion leaves just this lambda. The loop goes on and then also reports that
         // the revision did not move.
         ASSERT_FALSE(from->downstreamLanes.empty());
         // Takes the plain pointer out first, because the removal drops the list entry it is read
         // from.
         CLane* to = from->downstreamLanes.front().Get();
         f.net.RemoveLaneConnection(from, to);
         EXPECT_TRUE(std::find(from->downstreamLanes.begin(), from->downstreamLanes.end(), CLaneRef(to)) ==
                     from->downstreamLanes.end());
       },
       true},
      {"RemoveLaneConnection of lanes not connected",
       [laneOf](CrossNetwork& f) {
         // Both lanes lead into the crossing from different arms, so neither is downstream of the
         // other and there is nothing to remove.
         f.net.RemoveLaneConnection(laneOf(f.inbound[CrossNetwork::kWest], 0), laneOf(f.inbound[CrossNetwork::kEast], 0));
       },
       false},
      {"SetLinkOrder",
       [](CrossNetwork& f) {
         CLink* west = f.inbound[CrossNetwork::kWest];
         // Adding 1 to the present order guarantees a different value, whatever the fixture
         // assigned.
         f.net.SetLinkOrder(west, false, west->downstreamOrder + 1);
       },
       true},
      {"SetLinkOrder, the order held",
       [](CrossNetwork& f) {
         CLink* west = f.inbound[CrossNetwork::kWest];
         f.net.SetLinkOrder(west, false, west->downstreamOrder);
       },
       false},
      {"SetGradeLengthPceTable, the table held",
       [](CrossNetwork& f) { f.net.SetGradeLengthPceTable(f.net.GetPceColumnKeys(), f.net.GetGradeLengthPceTable()); },
       false},
      {"SetGradeLengthPceTable, a table less",
       [](CrossNetwork& f) {
         CGradeLengthPceTable table = f.net.GetGradeLengthPceTable();
         // Works on a copy and needs at least one entry in it. The column keys are passed back
         // unchanged, so the missing entry is the one difference.
         table.erase(table.begin());
         f.net.SetGradeLengthPceTable(f.net.GetPceColumnKeys(), table);
       },
       true},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    CrossNetwork f;
    const std::uint64_t revision = f.net.GetRevision();
    e.run(f);
    // Compares both ways: an edit that changes something must move the revision, and one that
    // stores what is held must not.
    EXPECT_EQ(f.net.GetRevision() != revision, e.changes);
  }
}

TEST(NetworkChangeLog, EditsAreToldElementByElementUntilARestart) {
  CrossNetwork f;
  // List ordinals grow along every list.
  std::map<Kind, std::uint32_t> last;
  for (const Stored& e : Snapshot(f.net)) {
    // A kind not met yet reads as 0, so the first ordinal of a list must already be above 0. That
    // keeps 0 free for elements that are stored nowhere.
    EXPECT_GT(e.ordinal, last[e.kind]) << KindName(e.kind) << " " << e.id;
    last[e.kind] = e.ordinal;
  }
  EXPECT_EQ(CSegment(*f.mainUp->GetFirstSegment()).GetListOrdinal(), 0u);  // a copy is stored nowhere

  // A node without links: a node moved takes its links' outlines along, each told of itself.
  CNode* moved = test_net::NewNode(f.net, 5, 5);
  // Taken after the node was added, so that addition is not among the changes asked for below.
  const std::uint64_t start = f.net.GetRevision();
  // Segment and ordinal are read now because the sensor cannot be asked once it is deleted.
  const CSegment* sensorSegment = f.westSensor->segment.Get();
  const std::uint32_t sensorOrdinal = f.westSensor->GetListOrdinal();
  f.net.MoveNode(moved, {1, 1});
  f.net.DeleteSensor(f.westSensor);
  CNode* added = test_net::NewNode(f.net, 9, 9);

  // The span does not own the entries, so it is read before the next edit and filled again by each
  // successful call to Since.
  std::span<const CNetworkChange> changes;
  ASSERT_TRUE(f.net.GetChangeLog().Since(start, changes));
  using Type = CNetworkChange::EType;
  struct Seen {
    Type type;
    Kind kind;
    const void* element;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  // For a removal the element pointer is replaced by null, as there is no live element to compare
  // with; kind and ordinal identify it further down.
  for (const CNetworkChange& c : changes) seen.push_back({c.type, c.kind, c.type == Type::kRemoved ? nullptr : c.element});
  // Three calls give four entries: deleting the sensor also changes the segment that carried it,
  // and that change is told before the removal.
  const std::vector<Seen> expected = {{Type::kChanged, Kind::kNode, moved},
                                      {Type::kChanged, Kind::kSegment, sensorSegment},
                                      {Type::kRemoved, Kind::kSensor, nullptr},
                                      {Type::kAdded, Kind::kNode, added}};
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(changes.size(), expected.size());
  // The newest entry carries the network's present revision, so no edit went by without being
  // logged.
  EXPECT_EQ(changes.back().revision, f.net.GetRevision());
  // Equal neighbours pass this check, so it asks for revisions that never fall, not for strictly
  // growing ones.
  EXPECT_TRUE(std::is_sorted(changes.begin(), changes.end(),
                             [](const CNetworkChange& a, const CNetworkChange& b) { return a.revision < b.revision; }));
  const CRemovedInBatch removed(changes);
  EXPECT_TRUE(removed.Contains(Kind::kSensor, sensorOrdinal));
  // The moved node is in the batch too, but as a change, and must not count as removed.
  EXPECT_FALSE(removed.Contains(Kind::kNode, moved->GetListOrdinal()));

  // Changes after a later revision only.
  ASSERT_TRUE(f.net.GetChangeLog().Since(changes[1].revision, changes));
  // Of four entries, those up to index 1 are passed over and two remain. This needs the sensor's
  // removal to carry a later revision than its segment's change.
  EXPECT_EQ(changes.size(), 2u);

  // A change not told element by element: whoever is behind it starts afresh.
  f.net.RebuildTopology(false);
  EXPECT_FALSE(f.net.GetChangeLog().Since(start, changes));
  // A caller already at the present revision is not behind: the call succeeds and has nothing to
  // report.
  ASSERT_TRUE(f.net.GetChangeLog().Since(f.net.GetRevision(), changes));
  EXPECT_TRUE(changes.empty());
}

TEST(NetworkChangeLog, AFullLogRestarts) {
  CNetworkChangeLog log;
  log.Restart(10);
  std::uint64_t revision = 10;
  // Fills the log exactly, with revisions 11 to 10 + kCapacity, so a caller at revision 10 can
  // still be given every entry.
  for (std::size_t i = 0; i < CNetworkChangeLog::kCapacity; ++i) log.Add({++revision});
  std::span<const CNetworkChange> changes;
  ASSERT_TRUE(log.Since(10, changes));
  EXPECT_EQ(changes.size(), CNetworkChangeLog::kCapacity);
  log.Add({++revision});  // one too many: those behind it start afresh
  EXPECT_FALSE(log.Since(10, changes));
  // The restart takes the revision of the entry that did not fit as its new beginning, so a caller
  // at that revision is up to date and gets an empty span.
  ASSERT_TRUE(log.Since(revision, changes));
  EXPECT_TRUE(changes.empty());
}

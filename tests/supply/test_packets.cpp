/*
 * Checks the packet record, the store that keeps packets in departure order and finds them by id,
 * and the handles that outlive a packet. Most store tests append small packets built from an id
 * and a departure time, run one operation, then compare the ids left in list order or handed out
 * by a selection. List order and lookup by id are checked separately, because the two can disagree
 * when an id is used twice. The last tests cover a removal that throws and the text written to a
 * snapshot file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ScriptedUserDialogs.h"
#include "supply/Packet.h"
#include "supply/PacketStore.h"
#include "tests/support/TempFiles.h"

namespace {

// Everything but the id and the departure time keeps its default, so the store tests depend on
// these two values alone.
CPacket MakePacket(int id, double departure) {
  CPacket p;
  p.Id = id;
  p.DepartureTime = departure;
  return p;
}

// A null iterator gives an empty list, so a selection that found nothing can be compared like any
// other. The ids are copied out because callers pass a pointer owned by a temporary, which is gone
// once the calling expression ends.
std::vector<int> Ids(CIterator<CPacket>* it) {
  std::vector<int> ids;
  if (it == nullptr) return ids;
  for (it->First(); !it->IsDone(); it->Next()) ids.push_back(it->CurrentItem()->Id);
  return ids;
}

// Walks the list itself and not the id lookup, so it shows the order packets are really held in.
std::vector<int> StoreOrder(const CPacketStore& store) {
  std::vector<int> ids;
  for (const CPacket& p : store.Packets()) ids.push_back(p.Id);
  return ids;
}

// A holder that refuses to let go, as a failing removal.
class RefusingHolder : public IPacketHolder {
 public:
  void DropPacket(CPacket&) override { throw std::runtime_error("cannot remove"); }
};

TEST(SimComponent, IdKindAndCopy) {
  CPacket a;
  EXPECT_EQ(a.GetId(), SIM_ID_UNSET);
  EXPECT_EQ(a.GetKind(), SIM_PACKET);
  a.SetId(7);
  CPacket b;
  b.SetId(7);
  EXPECT_TRUE(a.IsSameId(b));
  // Both ids are already 7, so the changed kind is what proves that CopyFrom copied something.
  b.Kind = SIM_LINK;
  a.CopyFrom(b);
  EXPECT_EQ(a.GetKind(), SIM_LINK);
  EXPECT_TRUE(a.IsSameId(b));
}

TEST(Packet, UnitsFollowTheSize) {
  CPacket p;
  EXPECT_EQ(p.GetUnits(), 0.0);
  p.Size = 5.0;
  EXPECT_EQ(p.GetUnits(), 1.0);
  p.Size = 10.0;
  EXPECT_EQ(p.GetUnits(), 2.0);
}

TEST(Packet, DefaultSnapshotLine) {
  // The text starts non-empty to show that FormatRecord appends to the string and does not replace
  // it.
  std::string line = "x";
  CPacket().FormatRecord(line);
  EXPECT_EQ(line,
            "x\t{9000000\t9\t0\t0.000\t-1\t1\t0.000\t0\t0.000\t0.000\t0\t0\t0\t0.00\t0\t1.00\t-1\t0\t0\t0.000000\t0\t0.000\t"
            "0.000\t0.000\t0.000\t0.000\t0\t0\t0\t0\t0\t0\t0.00}\n");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 33);  // the leading tab and 32 between fields
}

TEST(Packet, SnapshotLineWritesEveryAttributeInPlace) {
  CPacket p;
  // Fields are set in the order the record writes them, so the expected text can be read
  // alongside. The record's second field, 9, is not set here and comes from the defaults.
  p.Id = 12;
  p.TimeStamp.value = 100;
  p.SpareTime = 1.5;
  p.CurrentLink = 3;
  p.CurrentPath = 2;
  p.DepartureTime = 25200.25;
  p.DestinationNode = 44;
  p.ExpectedArrivalTime = 25500.125;
  p.ScheduleTime = 25200.0;
  p.TravellerAttr2 = 8;
  p.FirstLink = 5;
  p.FirstPath = 1;
  p.Size = 10.0;
  p.HolderId = 77;
  p.Weight = 2.0;
  p.NextLink = 6;
  p.NextPath = 3;
  p.OriginNode = 11;
  // Has more digits than the record keeps: six decimals round it to 0.123457, as two round the
  // speed 13.888 to 13.89.
  p.Position = 0.1234567;
  p.Queued = true;
  p.SpareValue = 0.5;
  p.SortKey = 4.25;
  p.LinkTravelTime = 30.0;
  p.SegmentTravelTime = 12.5;
  p.StepTime = 10.0;
  p.TravellerAttr3 = 9;
  p.TruckFlag = 1;
  p.TravellerAttr1 = 7;
  p.SpareInt = 4;
  p.CreationId = 12;
  p.LaneIndex = -2;
  p.Speed = 13.888;
  std::string line;
  p.FormatRecord(line);
  EXPECT_EQ(line,
            "\t{12\t9\t100\t1.500\t3\t2\t25200.250\t44\t25500.125\t25200.000\t8\t5\t1\t10.00\t77\t2.00\t6\t3\t11\t"
            "0.123457\t1\t0.500\t4.250\t30.000\t12.500\t10.000\t9\t1\t7\t4\t12\t-2\t13.89}\n");
}

TEST(Packet, CopiesCarryAttributesButNoPlace) {
  CPacketStore store;
  store.AppendPacket(MakePacket(1, 10.0));
  CPacket* stored = store.FindPacket(1);
  ASSERT_NE(stored, nullptr);
  // The copy must not look linked: it starts with an unlinked hook and generation 0, while the
  // stored packet keeps its non-zero generation.
  const CPacket copy = *stored;
  EXPECT_EQ(copy.Id, 1);
  EXPECT_FALSE(copy.mainHook.is_linked());
  EXPECT_EQ(copy.place.generation, 0u);
  EXPECT_NE(stored->place.generation, 0u);
}

TEST(PacketStore, AppendIndexesAndTracksTheLargestId) {
  CPacketStore store;
  EXPECT_EQ(store.FindPacket(3), nullptr);
  store.AppendPacket(MakePacket(5, 1.0));
  store.AppendPacket(MakePacket(3, 2.0));
  EXPECT_EQ(store.GetLargestId(), 5);
  ASSERT_NE(store.GetPacketForId(3), nullptr);
  EXPECT_EQ(store.GetPacketForId(3)->DepartureTime, 2.0);
  store.RemovePacket(99);  // not indexed: nothing happens
  EXPECT_EQ(store.GetPacketCount(), 2u);
  store.Clear();
  EXPECT_EQ(store.GetPacketCount(), 0u);
  // Clear also forgets the largest id, which was 5 before.
  EXPECT_EQ(store.GetLargestId(), 0);
  EXPECT_EQ(store.FindPacket(5), nullptr);
}

TEST(PacketStore, WindowsExcludeTheStartAndIncludeTheEnd) {
  CPacketStore store;
  EXPECT_EQ(store.SelectPacketsInWindow({100, 200}), nullptr);
  for (int i = 0; i < 6; ++i) store.AppendPacket(MakePacket(i, 50.0 * (i + 1)));  // 50 ... 300
  // Packet 1 departs at exactly 100 and is left out; packet 3 departs at exactly 200 and is taken.
  // Windows that follow one another therefore never share a packet.
  EXPECT_EQ(Ids(store.SelectPacketsInWindow({100, 200}).get()), (std::vector<int>{2, 3}));
  EXPECT_EQ(store.SelectPacketsInWindow({310, 400}), nullptr);
  // Falls in the gap between departures 100 and 150. An empty result is a null pointer, not an
  // iterator that is done at once, so callers must test for it.
  EXPECT_EQ(store.SelectPacketsInWindow({101, 149}), nullptr);
}

TEST(PacketStore, SelectionFromAHintMatchesTheFullSelection) {
  CPacketStore store;
  for (int i = 0; i < 20; ++i) store.AppendPacket(MakePacket(i, 10.0 * i));  // 0 ... 190
  // The hints lie before, inside and behind the windows: {50, 100} holds packets 6 to 10 and is
  // searched from 0, 7, 15 and the end. {95, 99} falls between packets 9 and 10. Only agreement
  // with the full selection is checked, so a hint may change the work done but not the result.
  const struct {
    CPacketWindow window;
    int hint;  // -1: the end position
  } cases[] = {
      {{50, 100}, 0}, {{50, 100}, 7}, {{50, 100}, 15}, {{50, 100}, -1}, {{95, 99}, 3},
      {{95, 99}, 12}, {{185, 300}, 2}, {{0, 5}, 10},   {{-1u, 0}, 5},
  };
  for (const auto& c : cases) {
    const auto hint = c.hint < 0 ? store.End() : store.PositionOf(*store.FindPacket(c.hint));
    EXPECT_EQ(Ids(store.SelectPacketsInWindowFrom(c.window, hint).get()),
              Ids(store.SelectPacketsInWindow(c.window).get()))
        << c.window.start << ".." << c.window.end << " from " << c.hint;
  }
}

TEST(PacketStore, InsertPositionsKeepDepartureOrder) {
  CPacketStore store;
  EXPECT_EQ(store.FindInsertPosition(store.End(), MakePacket(1, 5.0), false), store.End());
  for (int i = 0; i < 4; ++i) store.AppendPacket(MakePacket(i, 10.0 * (i + 1)));  // 10 20 30 40
  // Backwards from the end, a packet earlier than all goes to the front.
  auto at = store.FindInsertPosition(store.End(), MakePacket(10, 5.0), false);
  EXPECT_EQ(at, store.Begin());
  store.InsertPacketAt(at, MakePacket(10, 5.0));
  // Backwards, equal times go after the existing ones; forwards, before them.
  store.InsertPacketAt(store.FindInsertPosition(store.End(), MakePacket(11, 20.0), false), MakePacket(11, 20.0));
  // The list now departs at 5, 10, 20, 20, 30, 40. Searching forwards stops before packet 2 at 30,
  // so 12 lands between 11 and 2.
  store.InsertPacketAt(store.FindInsertPosition(store.Begin(), MakePacket(12, 30.0), true), MakePacket(12, 30.0));
  EXPECT_EQ(StoreOrder(store), (std::vector<int>{10, 0, 1, 11, 12, 2, 3}));
  EXPECT_EQ(store.FindInsertPosition(store.Begin(), MakePacket(13, 99.0), true), store.End());
}

TEST(PacketStore, SortIsStableAndMovedDeparturesAreSortedInBeforeASelection) {
  CPacketStore store;
  const double departures[] = {30, 10, 20, 10, 30};
  for (int i = 0; i < 5; ++i) store.AppendPacket(MakePacket(i, departures[i]));
  store.SortByDeparture();
  // Packets 1 and 3 tie at 10, and 0 and 4 at 30; each pair keeps its order of appending.
  EXPECT_EQ(StoreOrder(store), (std::vector<int>{1, 3, 2, 0, 4}));
  store.FindPacket(1)->DepartureTime = 25.0;
  store.FindPacket(4)->DepartureTime = 5.0;
  // The times were changed directly in the packets, so the store has to be told that its order may
  // no longer hold. Departures are now 25, 10, 20, 30 and 5 in list order.
  store.NoteDepartureChanged();
  // The selection sees every packet of the window in departure order, none hidden behind a later one.
  EXPECT_EQ(Ids(store.SelectPacketsInWindow({0, 26}).get()), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(StoreOrder(store), (std::vector<int>{4, 3, 2, 1, 0}));
}

TEST(PacketStore, RemovingAWindowDestroysOnlyItsIndexedPackets) {
  CPacketStore store;
  EXPECT_EQ(store.RemovePacketsInWindow(0, 100), store.End());
  for (int i = 0; i < 5; ++i) store.AppendPacket(MakePacket(i, 10.0 * i));  // 0 10 20 30 40
  // The same bounds as for a selection: packet 1 at 10 stays, 2 and 3 go. The end position comes
  // back although packet 4 still follows.
  EXPECT_EQ(store.RemovePacketsInWindow(10, 30), store.End());
  EXPECT_EQ(StoreOrder(store), (std::vector<int>{0, 1, 4}));
  // No packet has id 17; unknown ids in the list are passed over.
  store.RemovePackets({0, 4, 17});
  EXPECT_EQ(StoreOrder(store), (std::vector<int>{1}));
}

TEST(PacketStore, DuplicateIdKeepsTheNewerEntry) {
  CPacketStore store;
  store.AppendPacket(MakePacket(1, 10.0));
  store.AppendPacket(MakePacket(1, 50.0));
  // The second append takes over id 1 in the lookup, so the packet at 10.0 can no longer be found
  // by id.
  EXPECT_EQ(store.FindPacket(1)->DepartureTime, 50.0);
  // Removing the older one by window leaves the newer one findable.
  store.RemovePacketsInWindow(0, 20);
  ASSERT_NE(store.FindPacket(1), nullptr);
  EXPECT_EQ(store.FindPacket(1)->DepartureTime, 50.0);
}

TEST(PacketStore, HandlesOfRemovedPacketsGiveNull) {
  CPacketStore store;
  store.AppendPacket(MakePacket(1, 10.0));
  CPacketRef handle = store.FindPacket(1);
  EXPECT_EQ(handle.Get(), store.FindPacket(1));
  store.RemovePacket(1);
  EXPECT_EQ(handle.Get(), nullptr);
  // The freed slot is reused by the next packet; the old handle still gives null.
  store.AppendPacket(MakePacket(2, 20.0));
  EXPECT_EQ(handle.Get(), nullptr);
  EXPECT_NE(CPacketRef(store.FindPacket(2)).Get(), nullptr);
}

TEST(PacketStore, FailedRemovalIsReportedAndKeepsThePacket) {
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  // The reply is queued beforehand, since the failed removal opens a message box while
  // RemovePacket runs.
  dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
  CPacketStore store;
  store.AppendPacket(MakePacket(1, 10.0));
  RefusingHolder holder;
  store.FindPacket(1)->place.holder = &holder;
  // The holder's exception must not leave this call; its text ends up in the message box instead.
  store.RemovePacket(1);
  ASSERT_EQ(dialogs.Log().size(), 1u);
  EXPECT_EQ(dialogs.Log()[0].text, "cannot remove");
  EXPECT_NE(store.FindPacket(1), nullptr);
  // The holder is declared after the store and so destroyed before it. Without this reset the
  // store would still point to a dead holder when it lets the packet go.
  store.FindPacket(1)->place.holder = nullptr;
}

TEST(PacketStore, SnapshotsAppendBlocksUnderOneHeader) {
  test_files::TempFolder folder;
  const std::string path = folder.Path("est_packets.dat");
  CPacketStore store;
  CPacket p = MakePacket(3, 25210.0);
  store.AddToSnapshot(p);
  store.WriteSnapshot(25200, path);
  store.ClearSnapshot();
  // Nothing is collected after ClearSnapshot, yet a block with its time and empty braces is still
  // written, without a second header.
  store.WriteSnapshot(26100, path);
  std::string line;
  p.FormatRecord(line);
  EXPECT_EQ(test_files::ReadBytes(path),
            test_files::Crlf("# time(seconds since midnight)\n# {\n#\t{ packet attributes }\n# }\n25200\n{\n" + line +
                              "}\n\n26100\n{\n}\n\n"));
  store.WriteSnapshot(1, folder.Path("missing/est_packets.dat"));  // cannot be opened: skipped
}

}  // namespace

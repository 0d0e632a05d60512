// The simulation's storage where the system refuses memory: what lets packets and records go (a
// run's set released after a failure, in destructors) takes none, and a step that meets a refusal
// leaves every packet linked in one place.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "supply/ChunkList.h"
#include "supply/PacketStore.h"
#include "supply/SimLoader.h"
#include "tests/support/MemoryRefusal.h"

namespace {

using test_memory::MemoryRefusal;

// The allocations `work` makes.
long long AllocationsOf(const std::function<void()>& work) {
  MemoryRefusal counting(MemoryRefusal::kNever);
  work();
  return counting.Counted();
}

// A loader whose one waiting group holds `count` packets due at 0, 10, 20 ..., some walked into
// buckets already.
struct WaitingLoader {
  CPacketStore store;
  CSimLoader loader;
  std::vector<int> ids;

  explicit WaitingLoader(int count) {
    for (int i = 0; i < count; ++i) {
      CPacket p;
      p.Id = 100 + i;
      p.Size = 5.0;
      p.FirstLink = 4;
      p.DepartureTime = 10.0 * (i % 7);
      store.AppendPacket(p);
      loader.AddWaitingPacket(store.FindPacket(p.Id));
      ids.push_back(p.Id);
    }
    // One walk, so that some packets wait in buckets.
    CWaitingGroup& g = Group();
    for (CWaitingGroup::Next next = g.NextDue(30.0); next.packet != nullptr; next = g.NextDue(30.0))
      g.Fail(next, 35.0 + next.packet->Id % 3);
    g.EndWalk();
  }
  CWaitingGroup& Group() { return *loader.WaitingGroups().front(); }
};

}  // namespace

// Lists that share a pool give their blocks back as they go, without an allocation (a destructor
// that allocated ended the program where the system refused it), and the next lists take them.
TEST(RefusedMemory, ChunkListsGoWithoutAnAllocation) {
  CChunkPool<double> pool;
  auto lists = std::make_unique<std::vector<CChunkList<double>>>();
  for (int l = 0; l < 6; ++l) {
    lists->emplace_back(&pool);
    for (std::size_t i = 0; i < 3 * CChunkList<double>::kChunk + 1; ++i) lists->back().push_back(double(i));
  }
  (*lists)[2].clear();
  (*lists)[3].RemoveIf([](double v) { return v > 10.0; });
  for (std::size_t i = 0; i < 2 * CChunkList<double>::kChunk; ++i) (*lists)[2].push_back(1.0);
  EXPECT_EQ(AllocationsOf([&] { lists.reset(); }), 0);
  // Every block lives on in the pool: lists as large again take no new one.
  std::vector<CChunkList<double>> again;
  again.reserve(6);
  EXPECT_EQ(AllocationsOf([&] {
              for (int l = 0; l < 2; ++l) {
                again.emplace_back(&pool);
                for (std::size_t i = 0; i < 2 * CChunkList<double>::kChunk; ++i) again.back().push_back(1.0);
              }
            }),
            4);  // the lists' own tables of blocks
}

// A store lets its packets go (packets of the simulation's holders too) without an allocation.
TEST(RefusedMemory, APacketStoreGoesWithoutAnAllocation) {
  auto loaded = std::make_unique<WaitingLoader>(1500);
  for (int i = 0; i < 1500; i += 3) loaded->store.RemovePacket(loaded->ids[i]);
  for (int i = 0; i < 700; ++i) {
    CPacket p;
    p.Id = 5000 + i;
    loaded->store.AppendPacket(p);
  }
  EXPECT_EQ(AllocationsOf([&] { loaded->store.Clear(); }), 0);
  EXPECT_EQ(loaded->loader.GetWaitingCount(), 0u);
  EXPECT_EQ(AllocationsOf([&] { loaded.reset(); }), 0);
}

// Each step of a waiting group's walk with every allocation refused: it throws or completes, and
// every packet still waits in one place, counted, and goes when the store lets it go.
TEST(RefusedMemory, AWaitingGroupsWalkRefusedMemoryLeavesEveryPacketLinked) {
  using Step = std::function<void(CWaitingGroup&)>;
  const std::vector<std::pair<std::string, Step>> steps = {
      {"fail", [](CWaitingGroup& g) { g.Fail(g.NextDue(100.0), 90.5); }},
      {"fail the bucket",
       [](CWaitingGroup& g) {
         const CWaitingGroup::Next next = g.NextDue(100.0);
         if (next.bucket != nullptr) g.FailBucket(next.bucket, 91.5);
       }},
      {"fail all due", [](CWaitingGroup& g) { g.FailAllDue(100.0, 92.5); }},
      {"fail all due, none in buckets", [](CWaitingGroup& g) { g.FailAllDue(5.0, 93.5); }},
      {"end the walk",
       [](CWaitingGroup& g) {
         g.Fail(g.NextDue(100.0), 94.5);
         const MemoryRefusal refusal(0);
         g.EndWalk();
       }},
  };
  for (const auto& [name, step] : steps) {
    WaitingLoader w(40);
    CWaitingGroup& group = w.Group();
    int refused = 0;
    try {
      std::unique_ptr<MemoryRefusal> refusal;
      if (name != "end the walk") refusal = std::make_unique<MemoryRefusal>(0);
      step(group);
    } catch (const std::bad_alloc&) {
      ++refused;
    }
    ASSERT_EQ(w.loader.GetWaitingCount(), 40u) << name << " (" << refused << " refused)";
    group.EndWalk();
    ASSERT_EQ(w.loader.GetWaitingCount(), 40u) << name;
    std::size_t seen = 0;
    group.ForEachPacket([&](CPacket& p) {
      ++seen;
      EXPECT_EQ(CWaitingGroup::Of(p), &group) << name;
    });
    EXPECT_EQ(seen, 40u) << name;
    for (const int id : w.ids) w.store.RemovePacket(id);
    EXPECT_EQ(w.loader.GetWaitingCount(), 0u) << name;
  }
}

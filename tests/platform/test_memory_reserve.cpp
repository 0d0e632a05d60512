// The room kept aside for telling a refusal of memory (platform/MemoryReserve.h), under a limit of
// memory met at a chosen allocation (tests/support/MemoryRefusal.h).

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/MemoryReserve.h"
#include "platform/RunFailureText.h"
#include "platform/TextCodec.h"
#include "tests/support/MemoryRefusal.h"

namespace {

// The work that met the limit still holds all it took (a run's set is let go only after its line is
// made): what tells the refusal finds room only in what the reserve gives back. Where the system
// gives no room for the reserve itself, the reserve holds nothing and says so, without a throw.
TEST(MemoryReserve, ItsRoomTellsARefusalWhileTheFailedWorkHoldsAllItTook) {
  std::vector<std::unique_ptr<char[]>> taken;
  taken.reserve(64);
  std::exception_ptr error;
  std::string told;
  bool tellingRefused = false;
  bool held = false;
  int refused = 0;
  ::testing::internal::CaptureStderr();
  {
    // Nothing in here may take memory of its own but the work and the telling (a failed expectation
    // would, and meet the limit): what is looked at is looked at once the limit is gone.
    test_memory::MemoryRefusal limit(8);
    platform::CMemoryReserve room;
    held = room.Holds();
    try {
      while (taken.size() < taken.capacity()) taken.push_back(std::make_unique<char[]>(4096));
    } catch (...) {
      error = std::current_exception();
    }
    room.Release();
    try {
      told = platform::GbkToUtf8(platform::RunFailureText(error));
    } catch (const std::bad_alloc&) {
      tellingRefused = true;
    }
    refused = limit.Refused();
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(held);
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(platform::IsMemoryRefusal(error));
  EXPECT_FALSE(taken.empty()) << "the limit came before the work";
  EXPECT_FALSE(tellingRefused) << "the reserve gave back no room";
  EXPECT_NE(told.find("内存不足"), std::string::npos) << told;

  bool heldWithoutRoom = true;
  {
    test_memory::MemoryRefusal none(0);
    heldWithoutRoom = platform::CMemoryReserve().Holds();
  }
  EXPECT_FALSE(heldWithoutRoom);
}

}  // namespace
